/*
 * Feeds timed hand samples to the static CropqSampler and checks the snapshot that take() hands
 * back. The sampler keeps one gesture's state between calls, so the fixture resets it before and
 * after each test. Within a test, take() ends the gesture, and the next accepted sample starts a
 * new one at time zero. Samples are stamped in seconds, while the snapshot counts milliseconds
 * from the gesture's first sample.
 */
#include "Sampler/CropqSampler.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

class CropqSamplerTest : public ::testing::Test {
protected:
    void SetUp() override { CropqSampler::reset(); }
    void TearDown() override { CropqSampler::reset(); }
};

CropqHand pinch(double x, double y, double ratio)
{
    return CropqHand{x, y, ratio, true};
}

TEST_F(CropqSamplerTest, IgnoresSamplesOutsideAGesture)
{
    CropqSampler::sample(1.0, {pinch(0.2, 0.2, 0.1)}, true, true, false);
    // The last flag alone starts nothing: with the other flags false and no pinching hand, this
    // sample is dropped as well.
    CropqSampler::sample(2.0, {CropqHand{0.2, 0.2, 0.9, false}}, false, false, true);
    EXPECT_EQ(CropqSampler::take(5.0), CropqSnap::empty());
    EXPECT_EQ(CropqSampler::take(6.0), CropqSnap::empty());
}

TEST_F(CropqSamplerTest, RowsHoldLeftAndRightByPosition)
{
    struct Case {
        const char *name;
        QList<CropqHand> hands;
        CropqSample row;
    };
    const Case cases[] = {
        {"no hands while busy", {}, CropqSample{0, std::nullopt, std::nullopt, 0, 0, 0, 0}},
        {"one hand is the left", {pinch(0.6, 0.4, 0.2)}, CropqSample{0, 0.2, std::nullopt, 0.6, 0.4, 0, 0}},
        {"sorted by x, third hand left out",
         {pinch(0.9, 0.1, 0.3), pinch(0.1, 0.2, 0.1234), CropqHand{0.5, 0.5, std::nullopt, false}},
         CropqSample{0, 0.123, std::nullopt, 0.1, 0.2, 0.5, 0.5}},
        {"outside the picture is clamped", {pinch(-0.2, 1.3, 0.2)}, CropqSample{0, 0.2, std::nullopt, 0, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CropqSampler::sample(10.0, c.hands, true, false, true);
        // Taking the snapshot closes this case's gesture; without it the next case, also at 10.0,
        // would add to the same trace.
        const CropqSnap snap = CropqSampler::take(10.5);
        ASSERT_EQ(snap.trace.size(), 1);
        EXPECT_EQ(snap.trace.first(), c.row);
        EXPECT_EQ(snap.tReleaseMs, 500);
    }
}

TEST_F(CropqSamplerTest, SnapshotTimesMinimaAndRowRate)
{
    CropqSampler::sample(100.0, {pinch(0.2, 0.2, 0.5)}, false, false, true);
    // 0.05 s later: no row, but minima, both-pinched and formed still count.
    CropqSampler::sample(100.05, {pinch(0.2, 0.2, 0.3), pinch(0.8, 0.2, 0.4)}, true, true, true);
    CropqSampler::sample(100.25, {pinch(0.2, 0.2, 0.35), pinch(0.8, 0.2, 0.2)}, true, true, true);
    const CropqSnap snap = CropqSampler::take(100.7);
    EXPECT_EQ(snap.trace.size(), 2);
    EXPECT_EQ(snap.trace.at(1).tMs, 250);
    EXPECT_EQ(snap.tBothMs, 50);
    EXPECT_EQ(snap.tFormedMs, 50);
    EXPECT_EQ(snap.tReleaseMs, 700);
    EXPECT_EQ(snap.formedBy, QStringLiteral("firm_hold"));
    // This minimum comes from the sample at 100.05, which left no row, so it can't be worked out
    // from the trace.
    EXPECT_EQ(snap.minL, 0.3);
    EXPECT_EQ(snap.minR, 0.2);

    // The next gesture starts afresh.
    CropqSampler::sample(200.0, {pinch(0.2, 0.2, 0.5)}, false, false, true);
    const CropqSnap next = CropqSampler::take(200.0);
    EXPECT_EQ(next.trace.first().tMs, 0);
    EXPECT_EQ(next.formedBy, QStringLiteral("none"));
}

TEST_F(CropqSamplerTest, KeepsTwoHundredRowsAndSpreadsSixty)
{
    for (int i = 0; i < 250; ++i)
        CropqSampler::sample(i * 0.125, {pinch(0.2, 0.2, 0.5)}, true, false, true);
    // Of 250 rows the newest 200 remain, i = 50 to 249, so the first is at 50 * 0.125 s = 6250 ms
    // and the last at 31125 ms. Times still count from the gesture's first sample, although its
    // row is gone.
    const CropqSnap snap = CropqSampler::take(32.0);
    ASSERT_EQ(snap.trace.size(), 60);
    EXPECT_EQ(snap.trace.first().tMs, 6250);
    EXPECT_EQ(snap.trace.last().tMs, 31125);
    // Strictly rising times show that the spread picks no row twice.
    for (qsizetype i = 1; i < snap.trace.size(); ++i)
        EXPECT_LT(snap.trace.at(i - 1).tMs, snap.trace.at(i).tMs);
}

} // namespace
