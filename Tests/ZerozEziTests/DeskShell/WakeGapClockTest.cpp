#include "DeskShell/DeskWakePlan.h"
#include "DeskShell/WakeGapClock.h"
#include "Support/Clock.h"
#include "Support/Printers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(WakeGapClock, GraceIsClampedAndThresholdPicksTheLonger)
{
    struct Case { const char *name; double loopSleep, gapFactor, grace; double keptGrace, threshold; };
    const Case cases[] = {
        {"short grace", 2, 3, 10, 45, 7},
        {"long grace", 2, 3, 200, 90, 7},
        {"desk clock", 2, 3, 60, 60, 7},
        {"long period", 10, 3, 60, 60, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const WakeGapClock clock(c.loopSleep, c.gapFactor, c.grace);
        EXPECT_EQ(clock.grace, c.keptGrace);
        EXPECT_EQ(clock.gapThreshold(), c.threshold);
        EXPECT_EQ(clock.loopSleep, c.loopSleep);
        EXPECT_EQ(clock.gapFactor, c.gapFactor);
        EXPECT_EQ(clock.lastWall, std::nullopt);
        EXPECT_EQ(clock.resumeCount, 0);
        EXPECT_EQ(clock.graceUntil, 0);
    }
    // Assigning later is the owner's business and is not clamped.
    WakeGapClock clock(2, 3, 60);
    clock.grace = 5;
    EXPECT_EQ(clock.grace, 5);
}

TEST(WakeGapClock, DeskTimeline)
{
    // The desk ticks its clock with the wall time every 2 s; a sleep shows up as a gap.
    QDateTime wall = QDateTime::fromSecsSinceEpoch(1'800'000'100, QTimeZone::utc());
    const Clock clock{[&] { return wall; }, [] { return qint64(0); }};
    const auto tick = [&](WakeGapClock &gap, qint64 at) {
        wall = QDateTime::fromSecsSinceEpoch(1'800'000'000 + at, QTimeZone::utc());
        return gap.noteTick(clock.now().toSecsSinceEpoch() - 1'800'000'000);
    };

    WakeGapClock gap(2, 3, 60);
    EXPECT_FALSE(tick(gap, 100)); // the first tick never wakes
    EXPECT_FALSE(tick(gap, 102));
    EXPECT_FALSE(tick(gap, 104));
    EXPECT_FALSE(tick(gap, 110)); // 6 s: below the 7 s threshold
    EXPECT_EQ(gap.resumeCount, 0);

    EXPECT_TRUE(tick(gap, 117)); // exactly 7 s
    EXPECT_EQ(gap.resumeCount, 1);
    EXPECT_EQ(gap.graceUntil, 177);
    EXPECT_EQ(gap.lastWall, 117);
    EXPECT_TRUE(gap.inGrace(176));
    EXPECT_FALSE(gap.inGrace(177));
    EXPECT_FALSE(tick(gap, 119));

    EXPECT_FALSE(tick(gap, 50)); // the clock went back: no wake, but it is the new reference
    EXPECT_EQ(gap.lastWall, 50);
    EXPECT_TRUE(tick(gap, 58));
    EXPECT_EQ(gap.resumeCount, 2);
    EXPECT_EQ(gap.graceUntil, 118);
}

TEST(WakeGapClock, WakeOpensAGraceWindow)
{
    WakeGapClock gap(2, 3, 60);
    EXPECT_FALSE(gap.noteTick(100));
    EXPECT_FALSE(gap.noteTick(102));
    EXPECT_FALSE(gap.noteTick(104));
    EXPECT_TRUE(gap.noteTick(111));
    EXPECT_EQ(gap.resumeCount, 1);
    EXPECT_EQ(gap.graceUntil, 171);
    EXPECT_TRUE(gap.inGrace(170));
    EXPECT_FALSE(gap.inGrace(171));
    EXPECT_FALSE(gap.noteTick(113));
}

TEST(DeskWakePlan, ReconnectsTheLink)
{
    EXPECT_EQ(DeskWakePlan::steps(), QStringList{QStringLiteral("reconnect-link")});
}
