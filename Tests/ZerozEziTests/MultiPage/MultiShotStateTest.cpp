/*
 * Drives the state of one multi-page session through starting, adding, undoing, automatic shooting
 * and timing out. Session couples a MultiShotState with a StepClock, so add and tick first move
 * the time and then hand it to the state, and no test waits. Each call builds on the state left by
 * the ones before it, so steps must keep their order and run forward in time. Ticks only answer
 * with an action: shootNow stores nothing until addPage is called.
 */
#include "MultiPage/MultiShotState.h"
#include "MultiPageTestKit.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

// gtest looks up PrintTo in the namespace of the argument's type, so these overloads must stay
// outside the unnamed namespace below. Without them a failure would not show the action in
// readable form.
void PrintTo(const MultiShotTickAction &t, std::ostream *os)
{
    *os << "tick " << int(t.kind) << " (" << t.secondsRemaining << " s)";
}

void PrintTo(const MultiShotAddResult &r, std::ostream *os)
{
    *os << (r.index ? "added " + std::to_string(*r.index) : "rejected " + r.reason.toStdString());
}

namespace {

using Tick = MultiShotTickAction;
using TickKind = MultiShotTickAction::Kind;
const Tick none = Tick::of(TickKind::None);
const Tick shootNow = Tick::of(TickKind::ShootNow);

// A fingerprint `bits` away from 0 (its lowest bits set).
quint64 bitsSet(int bits)
{
    // Shifting a 64-bit value by 64 is undefined, so a full set is returned directly. As an
    // example, bitsSet(11) is 0x7FF.
    return bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
}

// Page fingerprints 1 to 9, each at least 12 bits from the others.
quint64 pageHash(int page)
{
    // Page 1 uses bits 0 to 10 and page 2 bits 6 to 16. They share five bits and differ in 6 + 6 =
    // 12. Page 9 ends at bit 58, while page 10 would lose its top bit past 63.
    return bitsSet(11) << ((page - 1) * 6);
}

// time must be declared before state, because members are initialised in that order and state
// reads the clock.
struct Session {
    StepClock time;
    MultiShotState state{time.clock.now()};
    Session(std::optional<int> target = std::nullopt)
    {
        state.start(MultiShotGoal::grade(), target, time.clock.now());
    }
    MultiShotAddResult add(quint64 hash, double at)
    {
        // The picture bytes are the same for every page, so only the hash tells pages apart. The
        // true marks a manual shot.
        return state.addPage(QByteArray("jpeg"), QByteArray("thumb"), hash, true, time.moveTo(at));
    }
    Tick tick(double diff, quint64 hash, double at) { return state.tickAuto(diff, hash, time.moveTo(at)); }
};

}

TEST(MultiShotState, StartAndCancel)
{
    Session s(3);
    EXPECT_TRUE(s.state.active);
    EXPECT_EQ(s.state.statusHint, QStringLiteral("请摆好第1页，画面稳定 2 秒自动拍（或按 Enter 手动拍）"));
    EXPECT_EQ(s.state.targetPages, 3);
    ASSERT_TRUE(s.add(pageHash(1), 1).isAdded());
    // Set by hand so that cancel has a value to clear.
    s.state.manualOverrideHash = 7;
    s.state.cancel();
    EXPECT_FALSE(s.state.active);
    EXPECT_TRUE(s.state.pages.isEmpty());
    EXPECT_FALSE(s.state.lastShotHash || s.state.prevHash || s.state.manualOverrideHash);
    EXPECT_EQ(s.state.statusHint, QString());
    // Goal, target and times stay.
    EXPECT_TRUE(s.state.goal.isGrade());
    EXPECT_EQ(s.state.targetPages, 3);
    EXPECT_EQ(s.state.lastAddedAt, s.time.after(1));
    EXPECT_EQ(s.add(pageHash(2), 2), MultiShotAddResult::rejected(QStringLiteral("未在多页拍摄模式")));
    EXPECT_EQ(s.tick(0, 0, 3), none);
}

TEST(MultiShotState, AddPage)
{
    // Fingerprints are picked by distance: page 1 is 0 and page 2 has 40 bits set. Then 50 bits is
    // 10 away from page 2 and refused, while 51 is 11 away and accepted.
    Session s(2);
    EXPECT_EQ(s.add(0, 1), MultiShotAddResult::added(1));
    EXPECT_EQ(s.state.statusHint, QStringLiteral("已拍第 1 张：翻页稳定 2 秒自动拍下一张，拍完按 G 开始"));
    EXPECT_TRUE(s.state.autoLocked);
    EXPECT_EQ(s.state.lastShotHash, 0u);
    EXPECT_EQ(s.add(bitsSet(40), 2), MultiShotAddResult::added(2));
    EXPECT_EQ(s.state.statusHint, QStringLiteral("已拍 2/2 张：按 G 开始，也可按 Enter 继续加拍"));

    // 10 bits from page 2 and farther from page 1: refused naming page 2, nothing changes.
    const MultiShotState before = s.state;
    EXPECT_EQ(s.add(bitsSet(50), 3),
              MultiShotAddResult::rejected(QStringLiteral("这一面已经拍过（和第 2 张几乎一样），请翻到下一面再拍")));
    EXPECT_EQ(s.state, before);
    // 11 bits from every page is a new page, past the target too.
    EXPECT_EQ(s.add(bitsSet(51), 4), MultiShotAddResult::added(3));
    EXPECT_EQ(s.state.statusHint, QStringLiteral("已拍 3/2 张：按 G 开始，也可按 Enter 继续加拍"));
    EXPECT_EQ(s.state.pages.at(2).addedAt, s.time.after(4));
    EXPECT_EQ(s.state.pages.at(2).jpeg, QByteArray("jpeg"));
    EXPECT_NE(s.state.pages.at(0).id, s.state.pages.at(1).id);
}

TEST(MultiShotState, PageLimit)
{
    // The hashes keep 12 bits apart, so the ninth page is refused for the limit and not as a
    // repeat.
    Session s;
    for (int page = 1; page <= 8; ++page)
        ASSERT_EQ(s.add(pageHash(page), page), MultiShotAddResult::added(page));
    // Eight pages alone do not pause the session; the refused ninth does.
    EXPECT_FALSE(s.state.paused);
    EXPECT_EQ(s.add(pageHash(9), 9), MultiShotAddResult::rejected(QStringLiteral("最多连拍 8 张，说「批改」或按 G 开始")));
    EXPECT_TRUE(s.state.paused);
    EXPECT_EQ(s.tick(30, pageHash(9), 20), none);
    // Undo opens room again.
    EXPECT_EQ(s.state.undo(std::nullopt, s.time.moveTo(21)), 8);
    EXPECT_FALSE(s.state.paused);
    EXPECT_EQ(s.add(pageHash(9), 22), MultiShotAddResult::added(8));
}

TEST(MultiShotState, Undo)
{
    Session s;
    EXPECT_EQ(s.state.undo(std::nullopt, s.time.moveTo(0.5)), std::nullopt);
    for (int page = 1; page <= 3; ++page)
        ASSERT_TRUE(s.add(pageHash(page), page).isAdded());
    const MultiShotState before = s.state;
    // Page numbers start at 1, so with three pages both 0 and 4 are out of range and must change
    // nothing.
    EXPECT_EQ(s.state.undo(0, s.time.moveTo(5)), std::nullopt);
    EXPECT_EQ(s.state.undo(4, s.time.moveTo(5)), std::nullopt);
    EXPECT_EQ(s.state, before);

    EXPECT_EQ(s.state.undo(2, s.time.moveTo(5)), 2);
    EXPECT_EQ(s.state.statusHint, QStringLiteral("已撤回第 2 张，当前剩余 2 张"));
    // Page 3 moves up into the gap, so page numbers follow the list and are not fixed to a
    // picture.
    EXPECT_EQ(s.state.pages.at(1).dhash, pageHash(3));
    EXPECT_EQ(s.state.lastAddedAt, s.time.after(5));
    EXPECT_TRUE(s.state.autoLocked);
    EXPECT_EQ(s.state.undo(std::nullopt, s.time.moveTo(6)), 2);
    EXPECT_EQ(s.state.undo(std::nullopt, s.time.moveTo(7)), 1);
    // With no page left there is nothing to turn away from, so automatic shooting is free again.
    EXPECT_FALSE(s.state.autoLocked);
    EXPECT_EQ(s.state.statusHint, QStringLiteral("已撤回，当前 0 张，请重新拍第 1 张"));
    // The removed page may be shot again.
    EXPECT_EQ(s.add(pageHash(2), 8), MultiShotAddResult::added(1));
}

TEST(MultiShotState, StillPicturesCountDownAndShoot)
{
    struct Step { double diff; double at; Tick action; };
    struct Case { const char *name; QList<Step> steps; };
    // A difference up to 4.0 counts as still. Stillness must last 0.7 s before a 2 s countdown,
    // shown in seconds rounded up. In the second case it begins at 1.75, so the countdown starts
    // at 2.45 and the shot falls at 4.45. In the first it runs from 0.25, not 0.1, or the tick at
    // 2.9 would already shoot.
    const Case cases[] = {
        {"still from the start",
         {{0, 0.1, none}, {0, 0.25, none}, {0, 1.0, Tick::countdown(2)}, {0, 2.0, Tick::countdown(1)},
          {0, 2.9, Tick::countdown(1)}, {0, 3.0, shootNow}}},
        {"a moving tick restarts the sequence",
         {{0, 0.25, none}, {0, 1.0, Tick::countdown(2)}, {4.01, 1.5, none}, {4.0, 1.75, none},
          {0, 2.25, none}, {0, 2.45, Tick::countdown(2)}, {0, 3.5, Tick::countdown(1)}, {3, 4.45, shootNow}}},
        {"after shootNow the still clock starts over",
         {{0, 0.25, none}, {0, 1.0, Tick::countdown(2)}, {0, 3.0, shootNow}, {0, 3.25, none},
          {0, 3.95, Tick::countdown(2)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        for (const Step &step : c.steps)
            EXPECT_EQ(s.tick(step.diff, 0, step.at), step.action) << step.at;
    }
}

TEST(MultiShotState, WaitsForANewPageAfterAShot)
{
    struct Case { const char *name; double diff; quint64 hash; bool unlocks; };
    // A difference of 22 or more unlocks by itself. A middling one, such as 15, also needs a
    // fingerprint more than 10 bits from the page taken, and at 13.1 even 40 bits do not help.
    const Case cases[] = {
        {"middling change, same fingerprint", 15, bitsSet(5), false},
        {"middling change, 11 bits away", 15, bitsSet(11), true},
        {"middling change, 20 bits away", 15, bitsSet(20), true},
        {"just under the middling bar", 13.1, bitsSet(40), false},
        {"a big change alone", 25, 0, true},
        {"22 exactly", 22, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(s.add(0, 1).isAdded());
        EXPECT_EQ(s.tick(50, bitsSet(30), 1.2), none); // resting after the shot
        EXPECT_TRUE(s.state.autoLocked);
        EXPECT_EQ(s.tick(c.diff, c.hash, 1.5), none);
        EXPECT_EQ(s.state.autoLocked, !c.unlocks);
        EXPECT_EQ(s.state.prevHash, c.unlocks ? c.hash : 0u);
        // Still from 1.75: a new page is shot at 1.75 + 0.7 + 2; the page already taken never is.
        Tick last = none;
        // Quarter seconds are exact in a double, so the loop does reach 4.5, the first tick after
        // 1.75 + 2.7 = 4.45.
        for (double at = 1.75; at <= 4.5; at += 0.25)
            last = s.tick(0, c.hash, at);
        EXPECT_EQ(last, c.unlocks ? shootNow : none);
    }
}

TEST(MultiShotState, TargetAndEmptyTimeout)
{
    Session target(1);
    ASSERT_TRUE(target.add(0, 1).isAdded());
    // The jump of 30 at 2 s would unlock an open session, but the target of one page is met, so no
    // automatic shot follows.
    for (double at = 2; at < 10; at += 0.25)
        EXPECT_EQ(target.tick(at == 2 ? 30 : 0, bitsSet(40), at), none) << at;

    Session empty;
    // A difference of 10 counts as movement, so no countdown hides the timeout, which comes at
    // exactly 60 s.
    EXPECT_EQ(empty.tick(10, 0, 59.75), none);
    EXPECT_EQ(empty.tick(10, 0, 60.0), Tick::of(TickKind::EmptyTimeout));
    EXPECT_FALSE(empty.state.active);
    EXPECT_EQ(empty.state.statusHint, QString());
    EXPECT_EQ(empty.tick(10, 0, 60.25), none);

    // Pages keep a session alive; undoing the last one does not restart the minute.
    Session kept;
    ASSERT_TRUE(kept.add(0, 1).isAdded());
    EXPECT_NE(kept.tick(0, 0, 120), Tick::of(TickKind::EmptyTimeout));
    ASSERT_TRUE(kept.state.undo(std::nullopt, kept.time.moveTo(121)));
    // The undo at 121 s set lastAddedAt, yet the timeout still counts from the start and fires on
    // the next tick.
    EXPECT_EQ(kept.tick(0, 0, 121.25), Tick::of(TickKind::EmptyTimeout));
}
