/*
 * Checks the Choice that SceneGraphChoice::decide returns for a process environment and an OpenGL
 * renderer name. The first test leaves the environment empty, so the renderer name alone decides.
 * The second keeps the name at llvmpipe, which gives Software by itself, so a Keep there can come
 * from nothing but the variable that was set.
 */
#include "Platform/SceneGraphChoice.h"

#include <gtest/gtest.h>

namespace {

using SceneGraphChoice::Choice;

QProcessEnvironment environment(const QList<std::pair<QString, QString>> &values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(name, value);
    return env;
}

TEST(SceneGraphChoice, DrawsInSoftwareOnlyWhereOpenGLDrawsOnTheProcessor)
{
    struct Case {
        const char *name;
        QString renderer;
        Choice expected;
    };
    // The AMD and SVGA3D names contain LLVM too and still expect Keep, so a match on that word
    // alone would fail here. The null QString is the case without a context.
    const Case cases[] = {
        {"Mesa's llvmpipe (a virtual display, no driver)", QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), Choice::Software},
        {"Mesa's softpipe", QStringLiteral("softpipe"), Choice::Software},
        {"an old Mesa software rasterizer", QStringLiteral("Software Rasterizer"), Choice::Software},
        {"no OpenGL context at all", QString(), Choice::Software},
        {"an Intel graphics driver", QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), Choice::Keep},
        {"an AMD graphics driver", QStringLiteral("AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)"), Choice::Keep},
        {"NVIDIA's driver", QStringLiteral("NVIDIA GeForce GTX 1650/PCIe/SSE2"), Choice::Keep},
        {"a virtual machine's graphics driver", QStringLiteral("SVGA3D; build: RELEASE;  LLVM;"), Choice::Keep},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SceneGraphChoice::decide(QProcessEnvironment(), c.renderer), c.expected) << c.name;
}

TEST(SceneGraphChoice, TheUsersOwnChoiceInTheEnvironmentStands)
{
    // One variable is set at a time, so each has to be enough by itself.
    for (const char *variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        const QProcessEnvironment env = environment({{QString::fromLatin1(variable), QStringLiteral("opengl")}});
        EXPECT_EQ(SceneGraphChoice::decide(env, QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")), Choice::Keep)
            << variable;
    }
    // Set but empty is no choice.
    EXPECT_EQ(SceneGraphChoice::decide(environment({{QStringLiteral("QT_QUICK_BACKEND"), QString()}}),
                                       QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")),
              Choice::Software);
}

} // namespace
