/*
 * Checks the phone board window: its titles, where it is placed, which other parts of the desk
 * stay available while it is up, and how the main desk window is told from the rest by title.
 * Placement depends on the distinct screens, with a centred window on a single screen and full
 * cover on a second one. The title rules reuse the strings that the title functions build, so a
 * change in wording is tested against the window lookup too.
 */
#include "DeskShell/DeskWindowPick.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Support/DeskVersion.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using Placement = PhoneBoardChrome::Placement;

namespace PhoneBoardChrome {
// Has to live in the namespace of Placement, because GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(const Placement &p, std::ostream *os)
{
    *os << '(' << p.frame.x() << ", " << p.frame.y() << ", " << p.frame.width() << " x " << p.frame.height()
        << (p.coversScreen ? ", covers)" : ")");
}
}

TEST(PhoneBoardChrome, Titles)
{
    // Read at run time, so the expected titles follow the version number.
    const QString version = DeskVersion::marketing();
    EXPECT_EQ(PhoneBoardChrome::deskTitle(), QStringLiteral("voze v") + version);
    EXPECT_EQ(PhoneBoardChrome::title(), QStringLiteral("voze v") + version + QStringLiteral(" - 电脑只当大屏"));
    EXPECT_EQ(PhoneBoardChrome::identifier, QStringLiteral("phone-board"));
}

TEST(PhoneBoardChrome, Placement)
{
    struct Case { const char *name; QList<QRectF> screens; Placement expected; };
    // On one screen the window is 16:9, fits in nine tenths of each side and is centred. For 1440
    // x 900 the width is 1296, the height 1296 * 9 / 16 = 729, and y is (900 - 729) / 2 = 85.5. It
    // does not shrink below 640 x 360 unless the screen itself is smaller, hence 640 x 300 on the
    // 700 x 300 screen. With no screens the result equals that for 1280 x 720 at the origin.
    const Case cases[] = {
        {"full hd", {QRectF(0, 0, 1920, 1080)}, {QRectF(96, 54, 1728, 972), false}},
        {"laptop", {QRectF(0, 0, 1440, 900)}, {QRectF(72, 85.5, 1296, 729), false}},
        {"square", {QRectF(0, 0, 1000, 1000)}, {QRectF(50, 246.875, 900, 506.25), false}},
        {"no screens", {}, {QRectF(64, 36, 1152, 648), false}},
        {"short wide screen", {QRectF(0, 0, 700, 300)}, {QRectF(30, 0, 640, 300), false}},
        {"tall screen caps by height", {QRectF(0, 0, 2000, 400)}, {QRectF(680, 20, 640, 360), false}},
        {"main screen off the origin", {QRectF(100, 200, 1920, 1080)}, {QRectF(196, 254, 1728, 972), false}},
        {"hardware mirror", {QRectF(0, 0, 1440, 900), QRectF(0.5, 0, 1440.5, 900)}, {QRectF(72, 85.5, 1296, 729), false}},
        {"second screen", {QRectF(0, 0, 1440, 900), QRectF(1440, -180, 2560, 1440)},
         {QRectF(1440, -180, 2560, 1440), true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBoardChrome::placement(c.screens), c.expected);
    }
}

TEST(PhoneBoardChrome, ChromeWhileTheBoardIsUp)
{
    EXPECT_FALSE(PhoneBoardChrome::showsExtended(QStringLiteral("automatic"), 1, false));
    EXPECT_TRUE(PhoneBoardChrome::showsExtended(QStringLiteral("automatic"), 2, false));
    EXPECT_TRUE(PhoneBoardChrome::showsExtended(QStringLiteral("extended"), 1, false));
    // With the last flag set the extended window stays away, even though the setting and two
    // screens would both allow it.
    EXPECT_FALSE(PhoneBoardChrome::showsExtended(QStringLiteral("extended"), 2, true));
    EXPECT_FALSE(PhoneBoardChrome::showsExtended(QStringLiteral("mirror"), 2, false));
    EXPECT_TRUE(PhoneBoardChrome::escapeEndsMaster(true, false));
    EXPECT_FALSE(PhoneBoardChrome::escapeEndsMaster(true, true));
    EXPECT_FALSE(PhoneBoardChrome::escapeEndsMaster(false, false));
    EXPECT_TRUE(PhoneBoardChrome::allowsDeskChrome(false));
    EXPECT_FALSE(PhoneBoardChrome::allowsDeskChrome(true));
    EXPECT_TRUE(PhoneBoardChrome::allowsChatDrawer(false));
    EXPECT_FALSE(PhoneBoardChrome::allowsChatDrawer(true));
}

TEST(PhoneBoardChrome, MainDeskWindowByTitle)
{
    const QString version = DeskVersion::marketing();
    struct Case {
        const char *name;
        QString title;
        QString marketing;
        bool isMain;          // both rules
        // Members are initialised in declaration order, so isMain already has its value here and a
        // case need only name the second rule's answer where it differs.
        bool menuItem = isMain; // the window-menu rule, where it differs
    };
    // The phone board title begins with the full desk title, so finding the desk title inside a
    // longer one is not enough; the same holds for the extended window and the phone controller
    // title. An empty version must not count as a match, since every string contains the empty
    // string. The about window is where the two rules part: the menu rule rejects it.
    const Case cases[] = {
        {"desk title", PhoneBoardChrome::deskTitle(), version, true},
        {"desk title with blanks", QStringLiteral("  ") + PhoneBoardChrome::deskTitle() + QStringLiteral("\n"), version, true},
        {"phone board title holds the desk title", PhoneBoardChrome::title(), version, false},
        {"extended window with the version", QStringLiteral("voze v") + version + QStringLiteral(" 扩展"), version, false},
        {"phone is the controller", QStringLiteral("手机主控 · 电脑主控"), version, false},
        {"computer is the controller", QStringLiteral("电脑主控"), QString(), true},
        {"about window", QStringLiteral("关于 voze v") + version, version, true, false},
        {"only the version", QStringLiteral("Build 9.9.9"), QStringLiteral("9.9.9"), true},
        {"no version known", QStringLiteral("Build 9.9.9"), QString(), false},
        {"blank", QStringLiteral(" \t\n"), version, false},
        {"unrelated", QStringLiteral("Settings"), version, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBoardChrome::isMainDeskTitle(c.title, c.marketing), c.isMain);
        EXPECT_EQ(DeskWindowPick::isMainMenuItem(c.title, c.marketing), c.menuItem);
    }
}
