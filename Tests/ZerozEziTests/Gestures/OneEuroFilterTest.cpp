#include "Gestures/OneEuroFilter.h"
#include "Support/Geometry.h"
#include "Support/Printers.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

// The smoothing factor of a cutoff over one step.
double alpha(double cutoff, double dt)
{
    return 1 / (1 + 1 / (2 * std::numbers::pi * cutoff) / dt);
}

}

TEST(OneEuroFilter, FirstSamplePassesUnchanged)
{
    OneEuroFilter f(3.2, 0.35, 1.5);
    EXPECT_EQ(f.filter(0.7, 100), 0.7);
    EXPECT_EQ(f.xhatprev, 0.7);
    EXPECT_EQ(f.tprev, 100.0);
    f.filter(0.2, 100.1);
    f.reset();
    EXPECT_EQ(f.filter(0.4, 200), 0.4);
    EXPECT_EQ(f.dxhatprev, 0);
    EXPECT_EQ(f.fcMin, 3.2);
}

TEST(OneEuroFilter, WithoutBetaIsAPlainLowPass)
{
    OneEuroFilter f(1, 0, 1);
    f.filter(0, 0);
    // 1 / (1 + 1 / (0.2 pi)), about 0.386.
    EXPECT_NEAR(f.filter(1, 0.1), 0.386, 0.0005);
    EXPECT_DOUBLE_EQ(*f.xhatprev, alpha(1, 0.1));
}

TEST(OneEuroFilter, RepeatedOrOlderTimestampChangesNothing)
{
    OneEuroFilter f(1, 0, 1);
    f.filter(0, 0);
    const double first = f.filter(1, 0.1);
    const OneEuroFilter before = f;
    EXPECT_EQ(f.filter(5, 0.1), first);
    EXPECT_EQ(f.filter(5, 0.05), first);
    EXPECT_EQ(f.xhatprev, before.xhatprev);
    EXPECT_EQ(f.dxhatprev, before.dxhatprev);
    EXPECT_EQ(f.tprev, before.tprev);
    // The next sample uses the full time since the last accepted one.
    const double a = alpha(1, 0.2);
    EXPECT_DOUBLE_EQ(f.filter(1, 0.3), a * 1 + (1 - a) * first);
}

TEST(OneEuroFilter, SpeedRaisesTheCutoff)
{
    // From rest at 0, a step to 1 after dt: speed estimate alpha(1.5) / dt, cutoff 3.2 + 0.35 x speed.
    const double dt = 0.05;
    OneEuroFilter f(3.2, 0.35, 1.5);
    f.filter(0, 10);
    const double out = f.filter(1, 10 + dt);
    const double speed = alpha(1.5, dt) * (1 / dt);
    EXPECT_NEAR(f.dxhatprev, speed, 1e-9);
    EXPECT_NEAR(out, alpha(3.2 + 0.35 * speed, dt), 1e-9);
    EXPECT_GT(out, alpha(3.2, dt));

    // Speed comes from the last filtered value, not the raw sample.
    const double third = f.filter(1, 10 + 2 * dt);
    const double a = alpha(1.5, dt);
    const double nextSpeed = a * ((1 - out) / dt) + (1 - a) * speed;
    const double b = alpha(3.2 + 0.35 * std::abs(nextSpeed), dt);
    EXPECT_NEAR(third, b * 1 + (1 - b) * out, 1e-9);
}

TEST(OneEuroFilter, TwoAxesShareTheTimestamps)
{
    OneEuroFilter2D f(3.2, 0.35, 1.5);
    EXPECT_EQ(f.filter(0.1, 0.9, 5), QPointF(0.1, 0.9));
    OneEuroFilter alone(3.2, 0.35, 1.5);
    alone.filter(0.9, 5);
    const QPointF out = f.filter(0.4, 0.2, 5.1);
    EXPECT_DOUBLE_EQ(out.y(), alone.filter(0.2, 5.1));
    EXPECT_GT(out.x(), 0.1);
    EXPECT_LT(out.x(), 0.4);
    f.reset();
    EXPECT_EQ(f.filter(0.3, 0.3, 1), QPointF(0.3, 0.3));
}
