#include "DrawnHand.h"
#include "Gestures/LaserPointer.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

using J = VisionJointName;
using DrawnHand::hand;

Hand21 pointingAt(double x, double y, DrawnHand::Shape shape = DrawnHand::pointing)
{
    // The index tip of a drawn pointing hand sits this far from its wrist.
    const Hand21 probe = hand({0.5, 0.8}, shape);
    const HandJoint tip = probe.stored(J::IndexTip);
    return hand({x - (tip.x - 0.5), y - (tip.y - 0.8)}, shape);
}

}

TEST(LaserPointer, FirstPointingHandDrivesTheDot)
{
    LaserPointer pointer;
    const auto point = pointer.update({hand({0.2, 0.8}, DrawnHand::open), pointingAt(0.4, 0.5), pointingAt(0.7, 0.3)}, 1.0);
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->rawX, 0.4, 1e-12);
    EXPECT_NEAR(point->rawY, 0.5, 1e-12);
    // The first sample after a gap is not smoothed.
    EXPECT_EQ(point->x, point->rawX);
    EXPECT_EQ(point->y, point->rawY);
    EXPECT_TRUE(point->active);
    EXPECT_DOUBLE_EQ(point->confidence, 0.9);
    EXPECT_EQ(point->timestamp, 1.0);
    EXPECT_TRUE(pointer.isActive());
    EXPECT_EQ(pointer.current(), point);

    // A jump is smoothed: the dot lands between the last one and the new fingertip.
    const auto next = pointer.update({pointingAt(0.5, 0.5)}, 1.0 + 1.0 / 30);
    ASSERT_TRUE(next);
    EXPECT_GT(next->x, 0.4);
    EXPECT_LT(next->x, 0.5);
    EXPECT_NEAR(next->rawX, 0.5, 1e-12);
}

TEST(LaserPointer, OnlyTrackedExtendedPointingHands)
{
    struct Case { const char *name; Hand21 hand; };
    const Case cases[] = {
        {"pinching thumb and index", pointingAt(0.5, 0.5, {1.5, 0.8, 0.8, 0.8, 0.3})},
        {"fist", hand({0.5, 0.8}, DrawnHand::fist)},
        {"index tip only 1.04 of its PIP", pointingAt(0.5, 0.5, {1.04, 0.8, 0.8, 0.8})},
        {"open palm", hand({0.5, 0.8})},
        {"V sign", hand({0.5, 0.8}, DrawnHand::vSign)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LaserPointer pointer;
        EXPECT_FALSE(pointer.update({c.hand}, 1.0));
        EXPECT_FALSE(pointer.isActive());
        EXPECT_FALSE(pointer.current());
    }
    // The 1.04 hand does reach far enough to count as pointing; only its extension fails.
    EXPECT_TRUE(pointingAt(0.5, 0.5, {1.04, 0.8, 0.8, 0.8}).isPointing());
}

TEST(LaserPointer, AGapRestartsFromTheRawFingertip)
{
    LaserPointer pointer;
    pointer.update({pointingAt(0.3, 0.5)}, 1.0);
    pointer.update({pointingAt(0.4, 0.5)}, 1.03);
    EXPECT_FALSE(pointer.update({hand({0.5, 0.8})}, 1.06));
    EXPECT_FALSE(pointer.isActive());
    const auto back = pointer.update({pointingAt(0.6, 0.4)}, 1.09);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, back->rawX);
    EXPECT_EQ(back->y, back->rawY);
}

TEST(LaserPointer, TrailFadesByAge)
{
    LaserPointer pointer;
    pointer.trailDuration = 0.125; // exact in binary, so the boundary is exact
    pointer.update({pointingAt(0.3, 0.5)}, 1.0);
    pointer.update({pointingAt(0.3, 0.5)}, 1.0625);

    auto trail = pointer.trail(1.125);
    ASSERT_EQ(trail.size(), 2);
    EXPECT_EQ(trail.at(0).alpha, 0.0); // exactly trailDuration old: still listed
    EXPECT_EQ(trail.at(1).alpha, 0.5);
    EXPECT_EQ(pointer.trail(1.15).size(), 1);
    // A node newer than now shines above 1.
    EXPECT_GT(pointer.trail(1.0).last().alpha, 1.0);
    EXPECT_EQ(pointer.trail(1.0).last().alpha, 1.5);

    // Losing the hand keeps the young nodes and drops the old ones.
    EXPECT_FALSE(pointer.update({}, 1.15));
    trail = pointer.trail(1.15);
    ASSERT_EQ(trail.size(), 1);
    EXPECT_NEAR(trail.first().alpha, 0.3, 1e-9);

    pointer.trailDuration = 0;
    EXPECT_TRUE(pointer.trail(1.15).isEmpty());
    pointer.trailDuration = 0.125;
    pointer.reset();
    EXPECT_TRUE(pointer.trail(1.15).isEmpty());
    EXPECT_EQ(pointer.trailDuration, 0.125);
}

TEST(LaserPointer, SessionValuesAndColour)
{
    LaserPointer pointer;
    EXPECT_EQ(pointer.trailDuration, 0.12);
    EXPECT_EQ(pointer.glowRadius, 24);
    pointer.update({pointingAt(0.3, 0.5)}, 2.0);
    pointer.update({pointingAt(0.3, 0.5)}, 2.06);
    const auto trail = pointer.trail(2.06);
    ASSERT_EQ(trail.size(), 2);
    EXPECT_NEAR(trail.first().alpha, 0.5, 1e-9);
    EXPECT_EQ(LaserPointer::colorHex, QStringLiteral("#00F5D4"));
    EXPECT_EQ(LaserPointer::colorGreen, 245 / 255.0);
    EXPECT_EQ(LaserPointer::colorBlue, 212 / 255.0);
    EXPECT_EQ(LaserPointer::colorRed, 0.0);
}
