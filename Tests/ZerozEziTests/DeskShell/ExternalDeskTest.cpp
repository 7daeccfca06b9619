/*
 * Checks the rules for the second desk window: how many distinct screens there are, which frame
 * the window would take, whether it opens, and what the user is told. Screen frames are reduced to
 * a count of distinct places, and that count, together with the display setting, drives the window
 * decision and the placement note. The text tests compare exact wording, or just the fixed
 * beginning or end of a longer note.
 */
#include "DeskShell/ExternalDesk.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {
// The side screen starts at x = 1440, where the main one ends, so the two touch without
// overlapping.
const QRectF mainScreen(0, 0, 1440, 900);
const QRectF sideScreen(1440, 0, 1920, 1080);
}

TEST(ExternalDesk, ScreensAreCountedByPlace)
{
    struct Case {
        const char *name;
        QList<QRectF> frames;
        int distinct;
        // Left empty where there is no second place to extend to.
        std::optional<QRectF> extended = {};
    };
    // Differences of up to half a point, such as 1440.5 against 1440, still count as the same
    // place; a full point makes a new one. The extended frame is the first that differs from the
    // first screen, so a mirror listed in between is passed over.
    const Case cases[] = {
        {"no screens", {}, 0},
        {"one screen", {mainScreen}, 1},
        {"hardware mirror", {mainScreen, QRectF(0.4, -0.4, 1440.5, 899.6)}, 1},
        {"one point off in x", {mainScreen, QRectF(1, 0, 1440, 900)}, 2, QRectF(1, 0, 1440, 900)},
        {"one point off in height", {mainScreen, QRectF(0, 0, 1440, 901)}, 2, QRectF(0, 0, 1440, 901)},
        {"third repeats the first", {mainScreen, sideScreen, QRectF(0.2, 0, 1440, 900)}, 2, sideScreen},
        {"mirror then a side screen", {mainScreen, mainScreen, sideScreen}, 2, sideScreen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExternalDesk::distinctCount(c.frames), c.distinct);
        EXPECT_EQ(ExternalDesk::extendFrame(c.frames), c.extended);
    }
}

TEST(ExternalDesk, SecondWindowFollowsSettingAndScreens)
{
    struct Case { const char *display; int screens; bool shows; };
    // The screen count matters just for "automatic", which needs two. "extended" opens the window
    // even with no screens. The setting is matched exactly, so an empty or capitalised word opens
    // nothing.
    const Case cases[] = {
        {"automatic", 1, false}, {"automatic", 2, true}, {"extended", 1, true}, {"extended", 0, true},
        {"mirror", 3, false},    {"", 2, false},         {"Extended", 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + std::to_string(c.screens));
        EXPECT_EQ(ExternalDesk::showsSecondWindow(QString::fromUtf8(c.display), c.screens), c.shows);
    }
}

TEST(ExternalDesk, Notes)
{
    EXPECT_EQ(ExternalDesk::placementNote(QStringLiteral("extended"), 2),
              QStringLiteral("扩展：已开第二窗。画面在第二块物理屏上。"));
    EXPECT_EQ(ExternalDesk::placementNote(QStringLiteral("extended"), 1),
              QStringLiteral("扩展：已开第二窗。现在没有第二块物理屏，窗里仍是实时画面。"));
    // "mirror" has no placement text of its own: as with "automatic", the screen count picks the
    // wording.
    EXPECT_EQ(ExternalDesk::placementNote(QStringLiteral("mirror"), 3),
              QStringLiteral("自动：检测到第二块物理屏，扩展窗可开。"));
    EXPECT_EQ(ExternalDesk::placementNote(QStringLiteral("automatic"), 0),
              QStringLiteral("自动：现在只有一块屏，不自动开扩展窗。"));

    EXPECT_TRUE(ExternalDesk::modeNote(QStringLiteral("extended")).startsWith(QStringLiteral("扩展：总是开第二窗。")));
    EXPECT_EQ(ExternalDesk::modeNote(QStringLiteral("mirror")),
              QStringLiteral("镜像：只留主窗，不是系统桌面镜像，也不是 HDMI、Combo 或 28288。"));
    // An unknown setting falls back to the automatic text.
    EXPECT_EQ(ExternalDesk::modeNote(QStringLiteral("whatever")),
              QStringLiteral("自动：有第二块物理屏时开扩展窗，只有一块屏时不开。不是 HDMI，也不是 28288。"));
    EXPECT_TRUE(ExternalDesk::policyNote.endsWith(QStringLiteral("不是 Combo，也不是 28288。")));
    EXPECT_TRUE(ExternalDesk::hardwareMirrorNote().startsWith(QStringLiteral("这块外接屏是硬件镜像")));
}

TEST(ExternalDesk, ScreenNameLines)
{
    // Four raw names shrink to one: surrounding blanks are trimmed, the repeat is dropped, and the
    // empty and blank names are left out.
    const QStringList names{QStringLiteral("DELL U2720Q"), QStringLiteral("  DELL U2720Q \n"), QString(),
                            QStringLiteral("\t")};
    EXPECT_EQ(ExternalDesk::onlyOneScreenLine(names),
              QStringLiteral("只有一块屏。当前屏：DELL U2720Q。接上第二块物理屏后再开扩展。"));
    // Without names the whole clause about the current screen goes, not just its list.
    EXPECT_EQ(ExternalDesk::onlyOneScreenLine({}), QStringLiteral("只有一块屏。接上第二块物理屏后再开扩展。"));
    EXPECT_EQ(ExternalDesk::mirroredCaption({QStringLiteral("内建显示器"), QStringLiteral("LG HDR 4K")}),
              QStringLiteral("硬件仍是镜像。这一窗显示实时画面，不是第二块物理屏。当前屏：内建显示器、LG HDR 4K。"));
    EXPECT_EQ(ExternalDesk::mirroredCaption({}), QStringLiteral("硬件仍是镜像。这一窗显示实时画面，不是第二块物理屏。"));
}
