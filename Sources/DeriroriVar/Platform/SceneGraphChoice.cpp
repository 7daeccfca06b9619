/*
 * Chooses between Qt's usual scene graph and its software renderer by asking OpenGL for the name
 * of its renderer. apply() reads the environment, makes a throwaway context for the name, lets
 * decide() judge both and sets the graphics interface only when the answer is Software.
 */
#include "SceneGraphChoice.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QStringList>

namespace SceneGraphChoice {

bool drawsOnTheProcessor(const QString &renderer)
{
    static const QStringList names{QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                   QStringLiteral("software rasterizer"), QStringLiteral("swrast"),
                                   QStringLiteral("swiftshader")};
    // Lowered to match the list, so "llvmpipe (LLVM 15.0, 256 bits)" and "Google SwiftShader" are
    // both found as parts of the name.
    const QString name = renderer.toLower();
    for (const QString &n : names) {
        if (name.contains(n))
            return true;
    }
    return false;
}

namespace {

// The user's own choice of backend or graphics interface.
bool userChose(const QProcessEnvironment &env)
{
    // A variable set to an empty value counts as no choice.
    for (const char *variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (!env.value(QString::fromLatin1(variable)).isEmpty())
            return true;
    }
    return false;
}

} // namespace

Choice decide(const QProcessEnvironment &env, const QString &renderer)
{
    if (userChose(env))
        return Choice::Keep;
    // No OpenGL at all: the software renderer still draws, where OpenGL would fail.
    if (renderer.isEmpty() || drawsOnTheProcessor(renderer))
        return Choice::Software;
    return Choice::Keep;
}

QString openGLRenderer()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is still current, because the text belongs to OpenGL; a null name
    // becomes an empty string, which decide() takes as no OpenGL.
    QString renderer = name ? QString::fromUtf8(name) : QString();
    context.doneCurrent();
    return renderer;
}

Choice apply(QString *renderer)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (userChose(env))
        return Choice::Keep; // without making a context it would not use
    const QString name = openGLRenderer();
    if (renderer)
        *renderer = name;
    // The environment is the same snapshot as above, so here only the name can turn the answer.
    const Choice choice = decide(env, name);
    if (choice == Choice::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return choice;
}

} // namespace SceneGraphChoice
