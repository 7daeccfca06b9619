/*
 * Drives PCBoxMachine with scripted two-hand pictures and checks the box it frames from open hands
 * through a held pinch to a send or a clear. A script is a list of rows, each holding a time, two
 * pose letters and what the machine must then report; play() steps the rows one by one, and hold()
 * covers long stretches where nothing should end. startRows() is the common opening that brings a
 * new machine to a started box, so later rows continue from its last time. A final test replaces
 * the scripts with random poses and checks rules that hold for each step.
 */
#include "Gestures/PCBoxMachine.h"
#include "HandScript.h"
#include "Support/Geometry.h"
#include "Support/Printers.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using BoxPhase = PCBoxMachine::Phase;
using Kind = PCBoxEvent::Kind;
// Because the step is exact, i * boxDt and a running sum of steps give the same times, and limits
// can be hit on the picture: the 0.75 s cooldown is 24 steps, from 19 boxDt to 43 boxDt.
constexpr double boxDt = 1.0 / 32; // exact in binary, about 30 pictures a second

using HandScript::handOf;

// One picture and what the machine must say after it. By default hand A's tip is at (0.2, 0.3) and
// B's at (0.6, 0.5), which spans a box 0.4 wide and 0.2 high.
struct Row {
    double t;
    const char *hands;          // two letters; '-' for a hand not seen
    // Compared on every row, so leaving it empty demands that the picture emits nothing.
    const char *event = "";     // "", "DRAFT", "DRAFT:BothPinch", "COMMIT", "CLEAR"
    // Also compared on every row: a row that leaves it out demands Idle.
    BoxPhase phase = BoxPhase::Idle;
    const char *status = nullptr; // checked when given
    // An empty string is not the same as nullptr here: it demands that the machine has no reason,
    // while nullptr skips the check.
    const char *reason = nullptr; // checked when given
    double ax = 0.2;
    double bx = 0.6;
    double by = 0.5; // A's tip stays at y 0.3
};

// Puts the first event into the form used by Row::event, and no events into an empty string. Later
// events are ignored, so callers check the list size themselves.
QString eventText(const QList<PCBoxEvent> &events)
{
    if (events.isEmpty())
        return {};
    const PCBoxEvent &e = events.first();
    QString out = PCBoxEvent::toString(e.kind);
    // Only a draft shows its source. A commit reads as plain COMMIT whatever its source, so a test
    // that cares about it must look at the event.
    if (e.kind == Kind::Draft && !e.source.isEmpty())
        out += u':' + e.source;
    return out;
}

// An unseen hand is left out of the list rather than marked, so "P-" gives one hand and "--" an
// empty list. When both are seen, A comes before B.
QList<PCHand> handsOf(const Row &r)
{
    QList<PCHand> hands;
    if (r.hands[0] != '-')
        hands.append(handOf(r.hands[0], r.ax, 0.3));
    if (r.hands[1] != '-')
        hands.append(handOf(r.hands[1], r.bx, r.by));
    return hands;
}

// Runs the rows in order; returns the events of the last row.
QList<PCBoxEvent> play(PCBoxMachine &m, const std::vector<Row> &rows)
{
    QList<PCBoxEvent> events;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "t=" << r.t << " hands=" << r.hands);
        events = m.step(handsOf(r), r.t);
        // eventText() reads just the first event, so a second one would otherwise go unnoticed.
        EXPECT_LE(events.size(), 1);
        EXPECT_EQ(eventText(events), QString::fromUtf8(r.event));
        EXPECT_EQ(m.phase(), r.phase);
        if (r.status) {
            EXPECT_EQ(m.status(), QString::fromUtf8(r.status));
        }
        if (r.reason) {
            EXPECT_EQ(m.lastReason().toString(), QString::fromUtf8(r.reason));
        }
    }
    return events;
}

// Steps the same hands from `from` up to before `to`; none of them may emit anything but drafts.
void hold(PCBoxMachine &m, const char *hands, double from, double to, double ax = 0.2, double bx = 0.6, double by = 0.5)
{
    // The end is exclusive, so a following row may use the time `to` itself. Times must keep
    // rising across calls, which is why callers start one step after the last row played.
    for (double t = from; t < to; t += boxDt) {
        const auto events = m.step(handsOf({t, hands, "", BoxPhase::Idle, nullptr, nullptr, ax, bx, by}), t);
        // A failure here leaves hold() but not the calling test. Drafts pass silently and the
        // phase is not looked at, so callers check the outcome afterwards.
        ASSERT_TRUE(events.isEmpty() || events.first().kind == Kind::Draft) << "t=" << t;
    }
}

// Open, pinch at boxDt, box started at 11 boxDt (grab start boxDt).
std::vector<Row> startRows()
{
    // The open picture comes first because a pinch without a recent opening is refused. The pinch
    // at boxDt then starts the wait.
    std::vector<Row> rows{{0, "OO", "", BoxPhase::Idle, "左 0.80开 右 0.80开 · 等双手捏住"},
                          {boxDt, "PP", "", BoxPhase::Idle, "左 0.15捏 右 0.15捏 · 捏住 0.0s"}};
    // Nine silent pictures: at 10 boxDt the pinch has lasted 9/32 = 0.28 s, still too short. The
    // next row is at 10/32 = 0.31 s and starts the box, with its reason empty.
    for (int i = 2; i < 11; ++i)
        rows.push_back({i * boxDt, "PP"});
    rows.push_back({11 * boxDt, "PP", "DRAFT:BothPinch", BoxPhase::Expanding, "左 0.15捏 右 0.15捏 · 已捏住 0.3s，再捏一会儿", ""});
    return rows;
}

// Default rules with another minimum pinch time before a release sends. Raising it leaves room to
// open the hands after the box has started but before it may be sent.
GestureRules withSendHold(double seconds)
{
    GestureRules r;
    r.pcBox.sendHoldS = seconds;
    return r;
}

}

TEST(PCBoxMachine, RawNames)
{
    for (const Kind k : {Kind::Preview, Kind::Draft, Kind::Commit, Kind::Cancel, Kind::Clear})
        EXPECT_EQ(PCBoxEvent::kindFromString(PCBoxEvent::toString(k)), k);
    EXPECT_EQ(PCBoxEvent::toString(Kind::Clear), QStringLiteral("CLEAR"));
    EXPECT_FALSE(PCBoxEvent::kindFromString(QStringLiteral("draft")));
    for (const BoxPhase p : {BoxPhase::Idle, BoxPhase::Aiming, BoxPhase::Expanding, BoxPhase::Paused, BoxPhase::Cooldown})
        EXPECT_EQ(PCBoxMachine::phaseFromString(PCBoxMachine::toString(p)), p);
    EXPECT_EQ(PCBoxMachine::toString(BoxPhase::Expanding), QStringLiteral("EXPANDING"));
    // The names read back are upper case, so a lower or mixed case spelling is refused.
    EXPECT_FALSE(PCBoxMachine::phaseFromString(QStringLiteral("Idle")));
    // A corner outside the picture moves to the edge without shortening the side: x goes from -0.1
    // to 0 and the width stays 0.7. Then the height is cut to what is left, 1 - 0.5 = 0.5.
    EXPECT_EQ((PCBoxRect{-0.1, 0.5, 0.7, 0.8}.clamped()), (PCBoxRect{0, 0.5, 0.7, 0.5}));
    // Past the right edge no width is left, and a negative height becomes 0.
    EXPECT_EQ((PCBoxRect{1.2, 0.2, 0.1, -0.1}.clamped()), (PCBoxRect{1, 0.2, 0, 0}));
}

TEST(PCBoxMachine, ReasonTexts)
{
    using R = PCBoxReason::Kind;
    // A case without a reason is a text that fromString() must refuse.
    struct Case { const char *text; std::optional<PCBoxReason> reason; };
    const Case cases[] = {
        {"", PCBoxReason{}},
        {"not both pinched", PCBoxReason{R::NotBothPinched}},
        {"open palm", PCBoxReason{R::OpenPalm}},
        {"tips too close", PCBoxReason{R::TipsTooClose}},
        {"hands were not open first", PCBoxReason{R::NotOpenFirst}},
        {"pinched 3.4s apart", PCBoxReason{R::PinchedApart, 3.4}},
        {"hands withdrawn", PCBoxReason{R::HandsWithdrawn}},
        {"shake to cancel", PCBoxReason{R::ShakeToCancel}},
        {"held too long (holding the paper?)", PCBoxReason{R::HeldTooLong}},
        {"one hand let go, the other stayed", PCBoxReason{R::OneHandStayed}},
        {"half-open too long", PCBoxReason{R::HalfOpenTooLong}},
        {"box too small", PCBoxReason{R::BoxTooSmall}},
        {"released after 0.25s", PCBoxReason{R::ReleasedEarly, 0.25}},
        {"released after -0.10s", PCBoxReason{R::ReleasedEarly, -0.1}},
        {"sent", PCBoxReason{R::Sent}},
        // Only the machine's own forms read back.
        {"Sent", std::nullopt},
        {"pinched 3.40s apart", std::nullopt},
        {"released after 0.3s", std::nullopt},
        {"released after s", std::nullopt},
        {"released after 1e2s", std::nullopt},
        {"pinched 3.4s apart ", std::nullopt},
    };
    // Both directions are checked for the valid texts. The seconds have a fixed number of
    // decimals, one for hands pinched apart and two for an early release, so another precision
    // does not read back.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PCBoxReason::fromString(text), c.reason);
        if (c.reason) {
            EXPECT_EQ(c.reason->toString(), text);
        }
    }
    // Reasons are equal as they read: 3.41 s and 3.44 s apart both show as 3.4.
    EXPECT_EQ((PCBoxReason{R::PinchedApart, 3.41}), (PCBoxReason{R::PinchedApart, 3.44}));
    // 3.46 rounds to 3.5 and so reads differently from 3.4.
    EXPECT_NE((PCBoxReason{R::PinchedApart, 3.41}), (PCBoxReason{R::PinchedApart, 3.46}));
}

TEST(PCBoxMachine, PinchHoldAndOpenSendsThePaddedBox)
{
    PCBoxMachine m(GestureRules::builtIn());
    auto rows = startRows();
    rows.push_back({12 * boxDt, "PP", "DRAFT", BoxPhase::Expanding});
    // A loose pinch cannot start a box but does keep a started one drafting. By now the pinch has
    // lasted 13/32 = 0.41 s and the status offers the release.
    rows.push_back({14 * boxDt, "LL", "DRAFT", BoxPhase::Expanding, "左 0.31半 右 0.31半 · 已捏住 0.4s，松开就发送"});
    rows.push_back({15 * boxDt, "OO", "", BoxPhase::Expanding});
    // W is open by its ratio alone, without the open palm flag; the release goes on counting
    // through it.
    rows.push_back({16 * boxDt, "OW", "", BoxPhase::Expanding});
    rows.push_back({17 * boxDt, "OO", "", BoxPhase::Expanding});
    rows.push_back({18 * boxDt, "OO", "", BoxPhase::Expanding}); // open 0.094 s: not yet
    play(m, rows);
    EXPECT_TRUE(m.isBusy());
    EXPECT_EQ(m.grabStartTime(), boxDt);

    // Both hands have now been open for 4/32 = 0.125 s, which completes the release.
    const auto events = play(m, {{19 * boxDt, "OO", "COMMIT", BoxPhase::Cooldown, "左 0.80开 右 0.80开 · 等双手捏住（上次：sent）", "sent"}});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().source, QStringLiteral("VirtualClutch-0ms-PinchRelease"));
    ASSERT_TRUE(events.first().rect);
    // The tips span x 0.2 to 0.6 and y 0.3 to 0.5. The sent box adds 0.04 at the left and right
    // and 0.03 at the top and bottom, giving 0.48 by 0.26.
    EXPECT_TRUE(GeometryNear::near(events.first().rect->toRectF(), {0.16, 0.27, 0.48, 0.26}, 1e-9));
    EXPECT_FALSE(m.isBusy());
    EXPECT_FALSE(m.lastDraftRect());

    // Cooldown: nothing happens for 0.75 s; then a new box needs both hands opened again.
    play(m, {{20 * boxDt, "PP", "", BoxPhase::Cooldown, "刚发送，稍等"},
             {42 * boxDt, "OO", "", BoxPhase::Cooldown, "刚发送，稍等"},
             {43 * boxDt, "PP", "", BoxPhase::Idle, "左 0.15捏 右 0.15捏 · 等双手捏住（上次：hands were not open first）"},
             {44 * boxDt, "OO", "", BoxPhase::Idle},
             {45 * boxDt, "PP", "", BoxPhase::Idle, "左 0.15捏 右 0.15捏 · 捏住 0.0s"}});
}

TEST(PCBoxMachine, EveryDraftCarriesTheShownBox)
{
    PCBoxMachine m(GestureRules::builtIn());
    // Only the first draft of a box names BothPinch as its source; the later one below has an
    // empty source.
    const auto first = play(m, startRows());
    ASSERT_TRUE(first.first().rect);
    EXPECT_TRUE(GeometryNear::near(first.first().rect->toRectF(), {0.2, 0.3, 0.4, 0.2}, 1e-9));
    // A thin box is shown normalised while the machine keeps the raw one.
    for (int i = 12; i < 80; ++i)
        m.step({handOf('P', 0.2, 0.3), handOf('P', 0.6, 0.31)}, i * boxDt);
    // The tips are 0.01 apart in height. The long hold before this picture gives the smoothed
    // corners time to settle there, so the raw height is under 0.02 while the event shows 0.03.
    const auto thin = m.step({handOf('P', 0.2, 0.3), handOf('P', 0.6, 0.31)}, 80 * boxDt);
    ASSERT_EQ(thin.size(), 1);
    EXPECT_TRUE(thin.first().source.isEmpty());
    EXPECT_NEAR(thin.first().rect->h, 0.03, 1e-6);
    EXPECT_LT(m.lastDraftRect()->h, 0.02);
}

TEST(PCBoxMachine, WaysABoxIsGivenUp)
{
    struct Case { const char *name; std::vector<Row> rows; };
    // Case times count from the box start, but the pinch itself began ten steps earlier, at boxDt.
    const double s = 11 * boxDt; // box start
    // Each limit is bracketed by a row that still stands and one that clears. A missing hand is
    // tolerated for 11/32 = 0.34 s and ends the box at 12/32 = 0.38 s; both hands seen at s + 12
    // boxDt restart that count, and one or no hand seen counts alike. One open hand stands at 0.5
    // s and clears at 0.53 s, half-open hands at 0.78 s and 0.81 s. The early release clears at 16
    // boxDt, 15/32 = 0.47 s after the pinch began, short of the 0.5 s set below.
    const Case cases[] = {
        {"hand lost briefly, then for hand_lost_s",
         {{s + boxDt, "P-", "", BoxPhase::Expanding, "需要两只手"},
          {s + 11 * boxDt, "P-", "", BoxPhase::Expanding},
          {s + 12 * boxDt, "PP", "DRAFT", BoxPhase::Expanding},
          {s + 13 * boxDt, "--", "", BoxPhase::Expanding, "没看到手"},
          {s + 24 * boxDt, "P-", "", BoxPhase::Expanding},
          {s + 25 * boxDt, "P-", "CLEAR", BoxPhase::Idle, "需要两只手", "hands withdrawn"}}},
        {"shake of 0.04",
         {{s + boxDt, "PP", "DRAFT", BoxPhase::Expanding, nullptr, nullptr, 0.2},
          {s + 2 * boxDt, "PP", "DRAFT", BoxPhase::Expanding, nullptr, nullptr, 0.24},
          {s + 3 * boxDt, "PP", "DRAFT", BoxPhase::Expanding, nullptr, nullptr, 0.2},
          {s + 4 * boxDt, "PP", "DRAFT", BoxPhase::Expanding, nullptr, nullptr, 0.24},
          // The clear returns at once: the status stays as the picture before left it.
          {s + 5 * boxDt, "PP", "CLEAR", BoxPhase::Idle, "左 0.15捏 右 0.15捏 · 已捏住 0.4s，再捏一会儿", "shake to cancel", 0.2},
          {s + 6 * boxDt, "PP", "", BoxPhase::Idle, "左 0.15捏 右 0.15捏 · 等双手捏住（上次：hands were not open first）"}}},
        {"one hand let go",
         {{s + boxDt, "OP", "", BoxPhase::Expanding},
          {s + 17 * boxDt, "OP", "", BoxPhase::Expanding},
          {s + 18 * boxDt, "OP", "CLEAR", BoxPhase::Idle, nullptr, "one hand let go, the other stayed"}}},
        {"half open",
         {{s + boxDt, "HL", "", BoxPhase::Expanding},
          {s + 26 * boxDt, "HH", "", BoxPhase::Expanding},
          {s + 27 * boxDt, "HH", "CLEAR", BoxPhase::Idle, "左 0.30半 右 0.30半 · 等双手捏住（上次：half-open too long）", "half-open too long"}}},
        {"released early",
         {{s + boxDt, "OO", "", BoxPhase::Expanding},
          {s + 2 * boxDt, "OO", "", BoxPhase::Expanding},
          {s + 3 * boxDt, "OO", "", BoxPhase::Expanding},
          {s + 4 * boxDt, "OO", "", BoxPhase::Expanding},
          {s + 5 * boxDt, "OO", "CLEAR", BoxPhase::Idle, nullptr, "released after 0.47s"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PCBoxMachine m(withSendHold(0.5));
        play(m, startRows());
        play(m, c.rows);
    }
}

TEST(PCBoxMachine, SmallShakesNeverCount)
{
    PCBoxMachine m(GestureRules::builtIn());
    play(m, startRows());
    // Tip A jumps by 0.03 and back for 19 pictures. The same motion at 0.04 clears the box after
    // four moves in the case above.
    for (int i = 1; i < 20; ++i)
        play(m, {{(11 + i) * boxDt, "PP", "DRAFT", BoxPhase::Expanding, nullptr, nullptr, i % 2 ? 0.23 : 0.2}});
}

TEST(PCBoxMachine, HeldTooLongAndBoxTooSmall)
{
    {
        PCBoxMachine m(GestureRules::builtIn());
        play(m, startRows());
        // The last held picture is at 10 s, 9.97 s after the pinch began. The row below is at
        // 10.03 s and ends the box.
        hold(m, "PP", 12 * boxDt, 10 + boxDt);
        play(m, {{10 + 2 * boxDt, "PP", "CLEAR", BoxPhase::Idle, nullptr, "held too long (holding the paper?)"}});
    }
    {
        PCBoxMachine m(GestureRules::builtIn());
        play(m, startRows());
        hold(m, "PP", 12 * boxDt, 4, 0.57, 0.6, 0.3); // tips 0.03 apart; the corners follow slowly
        EXPECT_LT(m.lastDraftRect()->w, 0.06);
        EXPECT_LT(m.lastDraftRect()->h, 0.06);
        // Four open pictures, still within the release delay. The size is judged when the release
        // completes at 0.125 s, and neither side of the box reaches 0.06.
        hold(m, "OO", 4, 4 + 4 * boxDt, 0.57, 0.6, 0.3);
        play(m, {{4 + 4 * boxDt, "OO", "CLEAR", BoxPhase::Idle, nullptr, "box too small", 0.57, 0.6, 0.3}});
    }
    {
        // A late release commits a box the size of the spread.
        PCBoxMachine m(withSendHold(1.0));
        play(m, startRows());
        hold(m, "PP", 12 * boxDt, 23 * boxDt);
        // Opening starts at 22/32 = 0.69 s of pinching. The reason counts up to the clearing
        // picture instead, 26/32 = 0.81 s, which is still under the 1.0 s hold.
        hold(m, "OO", 23 * boxDt, 26 * boxDt);
        // 0.7 s after the pinch began both hands opened; 0.1 s later the box ends too early.
        play(m, {{27 * boxDt, "OO", "CLEAR", BoxPhase::Idle, nullptr, "released after 0.81s"}});
    }
}

TEST(PCBoxMachine, StartGateReasons)
{
    struct Case { const char *name; std::vector<Row> rows; const char *reason; const char *status; };
    // Each script breaks one start condition. An opening 1.5 s before the pinch is too old, and
    // hands that close at 0.125 s and 3.625 s are 3.5 s apart. "not both pinched" is kept as the
    // reason but is not shown in the status, unlike the other reasons.
    const Case cases[] = {
        {"tips too close", {{0, "OO", "", BoxPhase::Idle, nullptr, nullptr, 0.55, 0.6, 0.3}, {boxDt, "PP", "", BoxPhase::Idle, nullptr, nullptr, 0.55, 0.6, 0.3}},
         "tips too close", "左 0.15捏 右 0.15捏 · 等双手捏住（上次：tips too close）"},
        {"never opened", {{0, "PP"}, {boxDt, "PP"}}, "hands were not open first", nullptr},
        {"opened too long before", {{0, "OO"}, {boxDt, "HH"}, {1.5, "PP"}}, "hands were not open first", nullptr},
        {"open palm", {{0, "OO"}, {boxDt, "PO"}}, "not both pinched", "左 0.15捏 右 0.80开 · 等双手捏住"},
        {"loose pinch to begin with", {{0, "OO"}, {boxDt, "LL"}}, "not both pinched", nullptr},
        {"closed 3.5 s apart", {{0, "OO"}, {0.125, "PO"}, {3.5, "PO"}, {3.625, "PP"}},
         "pinched 3.5s apart", "左 0.15捏 右 0.15捏 · 等双手捏住（上次：pinched 3.5s apart）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PCBoxMachine m(GestureRules::builtIn());
        play(m, c.rows);
        EXPECT_EQ(m.lastReason().toString(), QString::fromUtf8(c.reason));
        if (c.status) {
            EXPECT_EQ(m.status(), QString::fromUtf8(c.status));
        }
        // Whatever follows of the same pose never starts a box.
        const Row &last = c.rows.back();
        hold(m, last.hands, last.t + boxDt, last.t + 1, last.ax, last.bx, last.by);
        // hold() lets drafts pass, so this check is what catches a box that started after all.
        EXPECT_EQ(m.phase(), BoxPhase::Idle);
    }
}

TEST(PCBoxMachine, OneBlockedPictureRestartsTheWait)
{
    PCBoxMachine m(GestureRules::builtIn());
    auto rows = startRows();
    // Keeps the pictures up to 5 boxDt, in the middle of the wait, so the blocked one falls at 6
    // boxDt.
    rows.resize(6);
    rows.push_back({6 * boxDt, "PP", "", BoxPhase::Idle, nullptr, "tips too close", 0.55, 0.6, 0.3});
    // The hands keep their closed times, so the gate opens again at once.
    rows.push_back({7 * boxDt, "PP", "", BoxPhase::Idle, "左 0.15捏 右 0.15捏 · 捏住 0.0s"});
    for (int i = 8; i < 17; ++i)
        rows.push_back({i * boxDt, "PP"});
    rows.push_back({17 * boxDt, "PP", "DRAFT:BothPinch", BoxPhase::Expanding});
    play(m, rows);
    // The wait is measured from the picture after the block: 17 - 7 = 10 steps, as long as in
    // startRows(). The earlier pinch start at boxDt is dropped.
    EXPECT_EQ(m.grabStartTime(), 7 * boxDt);
}

TEST(PCBoxMachine, ResetForgetsTheBox)
{
    PCBoxMachine m(GestureRules::builtIn());
    play(m, startRows());
    m.reset();
    EXPECT_EQ(m.phase(), BoxPhase::Idle);
    EXPECT_EQ(m.grabStartTime(), 0);
    EXPECT_FALSE(m.lastDraftRect());
    EXPECT_EQ(m.clutch(), PCBoxMachine::ClutchState::Idle);
    // The opening at 0 was just 0.375 s ago, recent enough without the reset. Being refused shows
    // that reset() also forgets when the hands were open.
    play(m, {{12 * boxDt, "PP", "", BoxPhase::Idle, nullptr, "hands were not open first"}});
}

TEST(PCBoxMachine, RandomPicturesKeepTheInvariants)
{
    // The fixed seed gives the same sequence of numbers on each run, so a failing step number can
    // be found again.
    QRandomGenerator rng(1234);
    PCBoxMachine m(GestureRules::builtIn());
    const char poses[] = "PPPPLOOWH-";
    int commits = 0;
    int starts = 0;
    double ax = 0.2;
    double bx = 0.6;
    for (int i = 0; i < 20000; ++i) {
        const double t = i * boxDt;
        // Poses tend to persist, so boxes do get framed and sent.
        static char a = 'O', b = 'O';
        // A new pose is drawn on one picture in eight on average, and four of the ten letters are
        // P. Drawing on each picture would rarely hold a pinch long enough to start a box.
        if (rng.bounded(8) == 0)
            a = poses[rng.bounded(10)];
        if (rng.bounded(8) == 0)
            b = poses[rng.bounded(10)];
        // Tips drift by at most 0.01 a picture and stay inside the picture.
        ax = std::clamp(ax + (rng.generateDouble() - 0.5) * 0.02, 0.0, 1.0);
        bx = std::clamp(bx + (rng.generateDouble() - 0.5) * 0.02, 0.0, 1.0);
        const char hands[3] = {a, b, 0};
        const BoxPhase before = m.phase();
        const auto events = m.step(handsOf({t, hands, "", BoxPhase::Idle, nullptr, nullptr, ax, bx}), t);
        const BoxPhase after = m.phase();
        ASSERT_LE(events.size(), 1);
        const QString e = eventText(events);
        SCOPED_TRACE(testing::Message() << "step " << i << " " << e.toStdString());
        // Both phases have names that convert, yet no step of this run may enter them.
        ASSERT_NE(after, BoxPhase::Aiming);
        ASSERT_NE(after, BoxPhase::Paused);
        if (e == u"DRAFT:BothPinch") {
            ++starts;
            ASSERT_EQ(before, BoxPhase::Idle);
            ASSERT_EQ(after, BoxPhase::Expanding);
        } else if (e == u"DRAFT") {
            ASSERT_EQ(before, BoxPhase::Expanding);
            ASSERT_EQ(after, BoxPhase::Expanding);
        } else if (e == u"COMMIT") {
            ++commits;
            ASSERT_EQ(before, BoxPhase::Expanding);
            ASSERT_EQ(after, BoxPhase::Cooldown);
            const PCBoxRect r = *events.first().rect;
            // The small allowance is for rounding in the sums; a box sent must lie within the
            // picture.
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= 1 + 1e-12 && r.y + r.h <= 1 + 1e-12);
            ASSERT_GE(std::max(r.w, r.h), 0.06);
        } else if (e == u"CLEAR") {
            ASSERT_EQ(before, BoxPhase::Expanding);
            ASSERT_EQ(after, BoxPhase::Idle);
            ASSERT_FALSE(m.lastReason().isEmpty());
        } else {
            ASSERT_TRUE(e.isEmpty());
            // Without an event the phase may change in one way, when the cooldown runs out. Any
            // other change must come with an event.
            const bool allowed = before == after || (before == BoxPhase::Cooldown && after == BoxPhase::Idle);
            ASSERT_TRUE(allowed);
        }
        for (const auto &ev : events) {
            if (ev.kind != Kind::Clear) {
                ASSERT_TRUE(ev.rect);
            }
        }
    }
    // Without a start and a commit, the checks in those branches would pass without having run.
    EXPECT_GT(starts, 0);
    EXPECT_GT(commits, 0);
}
