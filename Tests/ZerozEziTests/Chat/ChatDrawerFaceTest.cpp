/*
 * Checks the rules that close the chat drawer and the arithmetic that drags it. Offsets are
 * measured from the docked place, with negative x to the left and positive y downwards. A drag is
 * snapped back near the dock, clamped to the board, and turned into a height and a frame.
 */
#include "Chat/ChatDrawerDrag.h"
#include "Chat/ChatDrawerFace.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>
#include <limits>

using ChatDrawerDrag::Frame;
using ChatDrawerDrag::Offset;

TEST(ChatDrawerFace, ClosingRules)
{
    EXPECT_TRUE(ChatDrawerFace::escapeCloses(true, false, false, false));
    EXPECT_FALSE(ChatDrawerFace::escapeCloses(false, false, false, false));
    EXPECT_FALSE(ChatDrawerFace::escapeCloses(true, true, false, false));
    EXPECT_FALSE(ChatDrawerFace::escapeCloses(true, false, true, false));
    EXPECT_FALSE(ChatDrawerFace::escapeCloses(true, false, false, true));
    EXPECT_TRUE(ChatDrawerFace::escapeCloses(true, false, false, false, false));
    EXPECT_FALSE(ChatDrawerFace::escapeCloses(true, false, true, false, false));
    EXPECT_TRUE(ChatDrawerFace::gestureCloses(QStringLiteral("hide_chat")));
    EXPECT_TRUE(ChatDrawerFace::gestureCloses(QStringLiteral("close_all")));
    EXPECT_FALSE(ChatDrawerFace::gestureCloses(QStringLiteral("show_chat")));
}

TEST(ChatDrawerDrag, Dock)
{
    // Both axes must lie within 28 of the dock for the snap, the limit included: (28, -28) returns
    // to (0, 0), while (-20, 29) keeps both values.
    EXPECT_EQ(ChatDrawerDrag::dock(-20, 27), (Offset{0, 0}));
    EXPECT_EQ(ChatDrawerDrag::dock(28, -28), (Offset{0, 0}));
    EXPECT_EQ(ChatDrawerDrag::dock(-20, 29), (Offset{-20, 29}));
    EXPECT_EQ(ChatDrawerDrag::dock(-30, 0), (Offset{-30, 0}));
    const Offset notFinite = ChatDrawerDrag::dock(infinity, 0);
    EXPECT_EQ(notFinite.x, infinity);
    EXPECT_EQ(notFinite.y, 0);
}

TEST(ChatDrawerDrag, Clamp)
{
    struct Case { const char *name; double x, y, width, height; Offset expected; };
    // The left limit is the width less 436, so 1200 gives -764; the low limit is the height less
    // 120, so 900 gives 780. An unmeasured board counts as 1280 by 800, hence -844 and 680. A
    // board too small for a limit allows no offset on that axis.
    const Case cases[] = {
        {"far left on a wide board", -2000, 0, 1200, 900, {-764, 0}},
        {"right of the dock", 50, 0, 1200, 900, {0, 0}},
        {"narrow board", -100, 0, 400, 900, {0, 0}},
        {"far down", 0, 5000, 1200, 900, {0, 780}},
        {"above the dock", 0, -30, 1200, 900, {0, 0}},
        {"low board", 0, 50, 1200, 100, {0, 0}},
        {"board not measured yet", -2000, 5000, 0, notANumber, {-844, 680}},
        {"offsets not finite", notANumber, infinity, 1200, 900, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatDrawerDrag::clamp(c.x, c.y, c.width, c.height), c.expected);
    }
}

TEST(ChatDrawerDrag, CardGeometry)
{
    EXPECT_EQ(ChatDrawerDrag::cardHeight(800, 100), 684);
    EXPECT_EQ(ChatDrawerDrag::cardHeight(800, -50), 784);
    EXPECT_EQ(ChatDrawerDrag::cardHeight(800, notANumber), 784);
    EXPECT_EQ(ChatDrawerDrag::cardHeight(10, 0), 0);
    EXPECT_EQ(ChatDrawerDrag::cardHeight(notANumber, 0), 0);
    // The height is 800 - 16 - 100 = 684 and the x is 1280 - 420 - 8 - 100 = 752. The y offset
    // shortens the card and leaves the frame's y at 8.
    EXPECT_EQ(ChatDrawerDrag::cardOrigin(1280, 800, -100, 100), (Frame{752, 8, 420, 684}));
    EXPECT_EQ(ChatDrawerDrag::cardOrigin(-1, -1, notANumber, 0), (Frame{-428, 8, 420, 0}));
}
