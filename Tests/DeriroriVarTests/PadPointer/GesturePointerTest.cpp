/*
 * Drives GesturePointer against a real X server and checks both ends of a call: xdotool reads
 * where the server has the pointer, and a CountingWindow counts the clicks and wheel steps that
 * reach it. The tests place the pointer first, post a move, click or scroll, then compare the
 * return value, the pointer's position and the counters. Input reaches the window through the
 * event loop, so a count is awaited with runUntil before the final comparison.
 */
#include "Platform/GesturePointer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/Xdotool.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A window that counts what reaches it.
class CountingWindow final : public QRasterWindow {
public:
    int left = 0;
    int right = 0;
    int wheelDown = 0;
    int wheelUp = 0;
    QPoint lastPress;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            ++left;
        else if (event->button() == Qt::RightButton)
            ++right;
        // Kept in window coordinates: with the desk at (200, 100), a click at (600, 400) on the
        // screen is recorded as (400, 300).
        lastPress = event->position().toPoint();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // Qt counts 120 to a usual wheel notch, so a delta of -360 gives -3 and adds three to
        // wheelDown. The division drops what is less than a whole notch.
        const int steps = event->angleDelta().y() / 120;
        (steps < 0 ? wheelDown : wheelUp) += std::abs(steps);
    }
};

// Where the X server has the pointer, as xdotool reads it.
QPoint pointer()
{
    const QString out = xdotool({QStringLiteral("getmouselocation")});
    const auto m = QRegularExpression(QStringLiteral("x:(-?\\d+) y:(-?\\d+)")).match(out);
    // A reply without both coordinates gives (-1, -1), which none of the tests expects, so a
    // failed read shows as a mismatch.
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

void putPointer(QPoint at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

class GesturePointerXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so nothing is
        // posted where the result could not be read back.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 platform (run through on-xvfb.sh)";
        ASSERT_FALSE(xdotool({QStringLiteral("version")}).isEmpty()) << "xdotool missing (scripts/setup installs it)";
    }
    void showDesk()
    {
        // The middle is (200 + 400, 100 + 300) = (600, 400), the point where clicks and scrolls
        // are expected.
        desk.setGeometry(200, 100, 800, 600);
        desk.show();
        ASSERT_TRUE(runUntil([&] { return desk.isExposed(); }));
    }
    CountingWindow desk;
};

} // namespace

TEST_F(GesturePointerXTest, AMoveGoesByItsDeltaAndANegligibleOrBrokenOneGoesNowhere)
{
    struct Case {
        const char *name;
        double dx;
        double dy;
        bool posted;
        QPoint to;
    };
    // Each move starts at (100, 100). 2.6 across ends at 103, so pixels are rounded and not cut
    // off. NaN or infinity on one axis refuses the whole move, even where the other axis has a
    // usable 5.
    const Case cases[] = {
        {"a pad move", 30, -20, true, {130, 80}},
        {"rounded to pixels", 2.6, 0.4, true, {103, 100}},
        {"too small", 0.004, 0.005, false, {100, 100}},
        {"not a number", std::nan(""), 5, false, {100, 100}},
        {"infinite", 5, INFINITY, false, {100, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        putPointer({100, 100});
        // Confirms the start, so that an unmoved pointer in the refused cases is a real result.
        ASSERT_EQ(pointer(), QPoint(100, 100));
        EXPECT_EQ(GesturePointer::post(c.dx, c.dy), c.posted);
        EXPECT_EQ(pointer(), c.to);
    }
}

TEST_F(GesturePointerXTest, ClicksLandAtTheDeskWindowsCentreAndNowhereWithoutIt)
{
    putPointer({20, 20});
    // The fixture's desk window exists but has not been shown yet, so there is no desk point. The
    // refused click must also leave the pointer alone.
    EXPECT_FALSE(GesturePointer::deskPoint());
    EXPECT_FALSE(GesturePointer::postClick(GesturePointer::Button::Left));
    EXPECT_EQ(pointer(), QPoint(20, 20));

    // A small window is not the desk.
    CountingWindow small;
    small.setGeometry(0, 0, 300, 200);
    small.show();
    ASSERT_TRUE(runUntil([&] { return small.isExposed(); }));
    EXPECT_FALSE(GesturePointer::postClick(GesturePointer::Button::Left));

    showDesk();
    ASSERT_EQ(GesturePointer::deskPoint(), QPoint(600, 400));
    EXPECT_TRUE(GesturePointer::postClick(GesturePointer::Button::Left));
    EXPECT_TRUE(GesturePointer::postClick(GesturePointer::Button::Right));
    EXPECT_TRUE(runUntil([&] { return desk.left == 1 && desk.right == 1; }));
    EXPECT_EQ(desk.lastPress, QPoint(400, 300));
    EXPECT_EQ(pointer(), QPoint(600, 400));
    // The small window stays open to the end and must have taken neither the click refused before
    // the desk appeared nor the two meant for the desk.
    EXPECT_EQ(small.left + small.right, 0);
}

TEST_F(GesturePointerXTest, AScrollTurnsTheWheelOverTheDeskByThePadsLines)
{
    showDesk();
    struct Case {
        const char *name;
        double dy;
        bool posted;
        int down;
        int up;
    };
    // A positive dy turns the wheel down and a negative one up; zero returns false.
    const Case cases[] = {
        {"a small pad scroll is still one line", 3, true, 1, 0},
        {"upwards", -24, true, 0, 3},
        {"held at 127 lines", 2000, true, 127, 0},
        {"no movement, no wheel", 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so the wheel counts start again here. The click count runs
        // on, which is why it is compared with its earlier value below.
        desk.wheelDown = desk.wheelUp = 0;
        // Starts outside the desk, so the position check shows that postScroll itself moved the
        // pointer.
        putPointer({5, 5});
        EXPECT_EQ(GesturePointer::postScroll(c.dy), c.posted);
        // The pointer goes onto the desk first, even when there is nothing to turn.
        EXPECT_EQ(pointer(), QPoint(600, 400));
        if (c.posted)
            EXPECT_TRUE(runUntil([&] { return desk.wheelDown == c.down && desk.wheelUp == c.up; }));
        // Nothing more arrives: events keep their order, so once a later click is in, every
        // wheel step is.
        const int clicks = desk.left;
        ASSERT_TRUE(GesturePointer::postClick(GesturePointer::Button::Left));
        ASSERT_TRUE(runUntil([&] { return desk.left == clicks + 1; }));
        EXPECT_EQ(desk.wheelDown, c.down);
        EXPECT_EQ(desk.wheelUp, c.up);
    }
}
