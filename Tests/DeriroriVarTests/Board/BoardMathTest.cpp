/*
 * Checks the board's layout arithmetic, the rules for its hint and gesture chip, and the colour
 * palette, all as plain functions without a session or a window. The layout functions feed one
 * another: the drawer's state gives a reserve, and the reserve gives both the hint's width and its
 * shift. The tables concentrate on the limits where a rule changes and on unusual input such as
 * zero, negative, endless and non-number values.
 */
#include "Board/BoardMath.h"
#include "Views/DeskChrome.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <limits>

TEST(BoardMath, TheHintIsAsWideAsTheBoardLeavesBesideTheDrawer)
{
    struct Case {
        const char *name;
        double boardWidth;
        bool chatOpen = false;
        double chatOffsetX = 0;
        double width;
    };
    // The width is the board less 48 and less the reserve, with 180 as the floor. A docked drawer
    // reserves 436, so 1100 gives 1100 - 48 - 436 = 616, and a drag of -100 raises the reserve to
    // 536 and leaves 516. A board of 300 would come out negative and gets 180. Up to 200 the board
    // counts as not measured and the answer is 720 whatever the drawer does.
    const Case cases[] = {
        {"desk size, drawer closed", 1100, false, 0, 1052},
        {"desk size, drawer open and docked", 1100, true, 0, 616},
        {"drawer dragged left reserves more", 1100, true, -100, 516},
        {"drawer dragged right keeps the docked reserve", 1100, true, 40, 616},
        {"a narrow board keeps 180", 300, true, 0, 180},
        {"not measured yet: 720", 0, true, 0, 720},
        {"200 still counts as not measured", 200, false, 0, 720},
        {"201 is measured", 201, false, 0, 180},
        {"a non-number offset counts as docked", 1100, true, std::numeric_limits<double>::quiet_NaN(), 616},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double reserve = BoardMath::chatHintReserve(c.chatOpen, c.chatOffsetX);
        EXPECT_DOUBLE_EQ(BoardMath::hintMaxWidth(c.boardWidth, reserve), c.width);
        // Moving a centred hint left by half the reserve puts it in the middle of the space that
        // remains.
        EXPECT_DOUBLE_EQ(BoardMath::shiftLeft(reserve), reserve / 2);
    }
    EXPECT_DOUBLE_EQ(BoardMath::chatHintReserve(false, -300), 0) << "a closed drawer reserves nothing";
}

TEST(BoardMath, TheDrawerHeightIsFixedOnlyAbove160)
{
    struct Case {
        const char *name;
        double boardHeight;
        double offsetY;
        std::optional<double> height;
    };
    // The height is the board less 16 and less the downward offset, never under 0: 161 - 16 - 45 =
    // 100. No value means that the drawer takes its natural height, which is not the same as the 0
    // of a drawer moved past its room.
    const Case cases[] = {
        {"exactly 160: natural height", 160, 0, std::nullopt},
        {"not measured: natural height", 0, 0, std::nullopt},
        {"161: 145", 161, 0, 145},
        {"161 moved down 45: 100", 161, 45, 100},
        {"moved further than the room: 0", 161, 400, 0},
        {"moved up counts as unmoved", 161, -30, 145},
        {"an endless offset counts as unmoved", 720, std::numeric_limits<double>::infinity(), 704},
        {"desk size: 704", 720, 0, 704},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison works because the finite inputs and the results are whole numbers.
        EXPECT_EQ(BoardMath::drawerHeight(c.boardHeight, c.offsetY), c.height);
    }
}

TEST(BoardMath, AZeroSizeNeverReplacesAMeasuredOne)
{
    struct Case {
        const char *name;
        QSizeF kept;
        QSizeF reported;
        QSizeF result;
    };
    // Only a report with both sides zero is ignored. One zero side is taken as a real size, so 0 x
    // 720 replaces 1100 x 720.
    const Case cases[] = {
        {"first measurement", {0, 0}, {1100, 720}, {1100, 720}},
        {"a later size replaces", {1100, 720}, {1280, 800}, {1280, 800}},
        {"0 x 0 after a real size", {1100, 720}, {0, 0}, {1100, 720}},
        {"a size zero on one side still counts", {1100, 720}, {0, 720}, {0, 720}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoardMath::keepBoardSize(c.kept, c.reported), c.result);
    }
}

TEST(BoardMath, TheHintCanBeClosedOnlyForAVisibleNoticeNotYetClosed)
{
    struct Case {
        const char *name;
        QString notice;
        QString dismissed;
        bool listening = false;
        bool voicePending = false;
        bool dismissable;
    };
    // The notice is compared without its outer white space, so the padded text in the second row
    // still matches the closed one. The ideographic space U+3000 counts as white space too, which
    // makes the third notice blank.
    const Case cases[] = {
        {"a new notice", QStringLiteral("已批改 3 页"), {}, false, false, true},
        {"the closed notice", QStringLiteral(" 已批改 3 页\n"), QStringLiteral("已批改 3 页"), false, false, false},
        {"white space only", QStringLiteral(" \n\t\u3000"), {}, false, false, false},
        {"while listening", QStringLiteral("已批改 3 页"), {}, true, false, false},
        {"while an utterance waits", QStringLiteral("已批改 3 页"), {}, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoardMath::hintDismissable(c.listening, c.voicePending, c.notice, c.dismissed), c.dismissable);
    }
}

TEST(BoardMath, TheGestureChipTurnsGreenFromTheFirstHand)
{
    const BoardMath::ChipColours cyan{DeskChrome::cyanBg(), DeskChrome::cyanBorder(), DeskChrome::cyan()};
    // The green chip takes the plain green as its border, unlike the cyan one, which has a border
    // colour of its own.
    const BoardMath::ChipColours green{DeskChrome::greenBg(), DeskChrome::green(), DeskChrome::greenText()};
    EXPECT_EQ(BoardMath::gestureChip(0), cyan);
    EXPECT_EQ(BoardMath::gestureChip(-1), cyan);
    EXPECT_EQ(BoardMath::gestureChip(1), green);
    EXPECT_EQ(BoardMath::gestureChip(2), green);
}

TEST(DeskChrome, EighteenColoursAsTheBoardDrawsThem)
{
    struct Case {
        const char *name;
        QColor colour;
        double r, g, b;
    };
    const Case cases[] = {
        {"bg", DeskChrome::bg(), 0.051, 0.067, 0.09},
        {"panel", DeskChrome::panel(), 0.071, 0.082, 0.11},
        {"card", DeskChrome::card(), 0.102, 0.114, 0.149},
        {"pill", DeskChrome::pill(), 0.125, 0.145, 0.196},
        {"border", DeskChrome::border(), 0.176, 0.204, 0.275},
        {"text", DeskChrome::text(), 0.886, 0.91, 0.941},
        {"muted", DeskChrome::muted(), 0.58, 0.639, 0.722},
        {"green", DeskChrome::green(), 0.133, 0.773, 0.369},
        {"greenText", DeskChrome::greenText(), 0.525, 0.937, 0.675},
        {"greenBg", DeskChrome::greenBg(), 0.024, 0.306, 0.231},
        {"cyan", DeskChrome::cyan(), 0.22, 0.949, 1.0},
        {"cyanBg", DeskChrome::cyanBg(), 0.051, 0.18, 0.212},
        {"cyanBorder", DeskChrome::cyanBorder(), 0.082, 0.369, 0.459},
        {"amberBg", DeskChrome::amberBg(), 0.227, 0.165, 0.071},
        {"amberText", DeskChrome::amberText(), 0.992, 0.902, 0.541},
        {"amberBorder", DeskChrome::amberBorder(), 0.573, 0.251, 0.055},
        {"liveBg", DeskChrome::liveBg(), 0.078, 0.188, 0.125},
        {"liveBorder", DeskChrome::liveBorder(), 0.086, 0.396, 0.204},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QColor keeps 16 bits per channel, so a value is close but not exact. The tolerance is
        // still tight enough to reject colours rounded to 8 bits: 0.067 would become 17/255, about
        // 0.0667, which is 0.0003 off.
        EXPECT_NEAR(c.colour.redF(), c.r, 1e-4);
        EXPECT_NEAR(c.colour.greenF(), c.g, 1e-4);
        EXPECT_NEAR(c.colour.blueF(), c.b, 1e-4);
        EXPECT_EQ(c.colour.alphaF(), 1.0);
    }
}
