/*
 * Drives a guard that decides whether a proposed picture rotation is applied, using made-up
 * millisecond times instead of a clock. A call passes the time, the current rotation, the proposed
 * one and an optional confidence; the guard remembers the running vote and the last applied turn,
 * so the order of calls matters. Most cases start from a guard that has already turned to 90 and
 * probe what that turn holds back.
 */
#include "Pose/AutoPoseGuard.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

using Step = AutoPoseGuard::Step;
const QString ocr = QStringLiteral("ocr");

// A fresh guard that applied 0 -> 90 with confidence 0.8 at 11,000 ms.
AutoPoseGuard appliedQuarterTurn()
{
    AutoPoseGuard guard;
    // A second vote 500 ms after the first is too early and one after 1,000 ms is enough. These
    // are EXPECT checks because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(guard.decide(10000, 0, 90, 0.8, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(10500, 0, 90, 0.8, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(11000, 0, 90, 0.8, ocr), Step::Apply);
    EXPECT_DOUBLE_EQ(guard.lockedConfidence(), 0.8);
    return guard;
}

}

TEST(AutoPoseGuard, TwoVotesAWindowApartApply)
{
    appliedQuarterTurn();
    EXPECT_EQ(AutoPoseGuard::toString(Step::Blocked), QStringLiteral("blocked"));
    EXPECT_EQ(AutoPoseGuard::toString(Step::Apply), QStringLiteral("apply"));

    // A different proposal restarts the vote with itself.
    AutoPoseGuard guard;
    // At 1,000 ms the vote for 90 would be old enough, but the call asks for 180 and so counts as
    // a first vote. It is 500 ms old at 1,500 and applies at 2,000.
    EXPECT_EQ(guard.decide(0, 0, 90, 0.8, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(1000, 0, 180, 0.8, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(1500, 0, 180, 0.8, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(2000, 0, 180, 0.8, ocr), Step::Apply);
}

TEST(AutoPoseGuard, AfterAnApply)
{
    struct Call { qint64 now; int proposed; std::optional<double> confidence; Step step; };
    struct Case { const char *name; QList<Call> calls; };
    // The lock dates from 11,000 ms. A call at 12,000 falls in the settling time and is no vote,
    // otherwise 14,000 would already apply. Until 71,000, going back to 0 is blocked and a
    // confidence of 0.8 or less is turned away. From 71,000 both limits are gone, but the usual
    // two votes are still needed.
    const Case cases[] = {
        {"settling leaves the vote alone",
         {{12000, 180, 0.9, Step::Wait}, {14000, 180, 0.9, Step::Wait}, {15000, 180, 0.9, Step::Apply}}},
        {"going back is blocked", {{14000, 0, 0.99, Step::Blocked}, {71000, 0, 0.99, Step::Wait}}},
        {"a weaker confidence waits and clears the vote",
         {{14000, 180, 0.7, Step::Wait}, {14500, 180, 0.9, Step::Wait}, {15000, 180, 0.9, Step::Wait},
          {15500, 180, 0.9, Step::Apply}}},
        {"an equal confidence waits too", {{14000, 180, 0.8, Step::Wait}, {16000, 180, 0.8, Step::Wait}}},
        {"a stronger confidence votes", {{14000, 180, 0.9, Step::Wait}, {15000, 180, 0.9, Step::Apply}}},
        {"the held confidence lapses", {{71000, 180, 0.5, Step::Wait}, {72000, 180, 0.5, Step::Apply}}},
        {"going back after the block", {{71000, 0, 0.9, Step::Wait}, {72000, 0, 0.9, Step::Apply}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own guard, since a vote left over from one row would change the steps
        // of the next.
        AutoPoseGuard guard = appliedQuarterTurn();
        for (const Call &call : c.calls)
            EXPECT_EQ(guard.decide(call.now, 90, call.proposed, call.confidence, ocr), call.step) << call.now;
    }
}

TEST(AutoPoseGuard, KeepRaisesTheHeldConfidence)
{
    AutoPoseGuard guard = appliedQuarterTurn();
    // The hold rises from 0.8 to 0.95 here, and the later keeps with a lower or absent confidence
    // must not bring it down.
    EXPECT_EQ(guard.decide(20000, 90, 90, 0.95, ocr), Step::Keep);
    EXPECT_DOUBLE_EQ(guard.lockedConfidence(), 0.95);
    EXPECT_EQ(guard.decide(20100, 90, 90, 0.5, ocr), Step::Keep);
    EXPECT_EQ(guard.decide(20200, 90, 90, std::nullopt, ocr), Step::Keep);
    EXPECT_DOUBLE_EQ(guard.lockedConfidence(), 0.95);
    // Keep also renews the hold: 0.9 is weaker, 60 s after the keep it is not.
    EXPECT_EQ(guard.decide(79000, 90, 180, 0.9, ocr), Step::Wait);
    // Had the call at 79,000 counted as a vote, this one would apply 1,300 ms later. It waits
    // because the vote starts only now.
    EXPECT_EQ(guard.decide(80300, 90, 180, 0.9, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(81300, 90, 180, 0.9, ocr), Step::Apply);

    // A keep in the middle of a vote clears it.
    AutoPoseGuard voting;
    EXPECT_EQ(voting.decide(0, 0, 90, 0.8, ocr), Step::Wait);
    EXPECT_EQ(voting.decide(500, 0, 0, std::nullopt, ocr), Step::Keep);
    // If the vote from time 0 had survived the keep, this call would be 1,000 ms after it and
    // would apply.
    EXPECT_EQ(voting.decide(1000, 0, 90, std::nullopt, ocr), Step::Wait);
    EXPECT_EQ(voting.decide(2000, 0, 90, std::nullopt, ocr), Step::Apply);
}

TEST(AutoPoseGuard, WithoutConfidence)
{
    AutoPoseGuard guard = appliedQuarterTurn();
    // Absent confidence skips the weaker-confidence rule and holds a hair above.
    EXPECT_EQ(guard.decide(14000, 90, 180, std::nullopt, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(15000, 90, 180, std::nullopt, ocr), Step::Apply);
    EXPECT_DOUBLE_EQ(guard.lockedConfidence(), 0.81);
    // The lock time stayed at 11,000: at 71,000 the 0.81 no longer holds against 0.5.
    EXPECT_EQ(guard.decide(71000, 180, 270, 0.5, ocr), Step::Wait);
    // Had the turn at 15,000 moved the lock time, 0.5 would be held off until 75,000 and this call
    // would still wait.
    EXPECT_EQ(guard.decide(72000, 180, 270, 0.5, ocr), Step::Apply);
}

TEST(AutoPoseGuard, FreshGuardAtTimeZero)
{
    // Any non-negative time counts as long after the last apply.
    AutoPoseGuard guard(2500, 60000, 0);
    // With a third argument of 0 both votes may carry the same time, but one vote alone still does
    // not turn the picture.
    EXPECT_EQ(guard.decide(0, 0, 270, std::nullopt, ocr), Step::Wait);
    EXPECT_EQ(guard.decide(0, 0, 270, std::nullopt, ocr), Step::Apply);
    EXPECT_DOUBLE_EQ(guard.lockedConfidence(), 0.01);
}
