/*
 * Pins down the rules that open and close the desk and the phone app together as a cable comes and
 * goes. reduce takes a state and an event and returns the next state with the actions to carry
 * out, so the tests simply compare values. Single transitions come first, then rules checked over
 * every combination, then a whole plug-in cycle in which each result feeds the next step. The
 * remaining tests cover the growing retry delay and the limit at which video is dropped.
 */
#include "PhoneLink/LinkBackoff.h"
#include "PhoneLink/LinkLifecycle.h"
#include "PhoneLink/LinkRecovery.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace LinkLifecycle;
using P = PhonePresence;
using A = Action;

namespace {

// Builds all 2 · 2 · 3 · 2 · 2 · 2 = 96 states. The initialisers are positional: the fifth value
// is phoneWakePending and the sixth deskOpenPending. The tables below rely on that order, and
// swapping two bools would still compile.
QList<State> allStates()
{
    QList<State> out;
    for (bool cable : {false, true})
        for (bool desk : {false, true})
            for (P phone : {P::Absent, P::Foreground, P::Background})
                for (bool userClosed : {false, true})
                    for (bool wake : {false, true})
                        for (bool open : {false, true})
                            out.append({cable, desk, phone, userClosed, wake, open});
    return out;
}

// Eleven events: desk opened, phone opened and desk closed each in an automatic and a user form,
// plus five without that choice. A new event kind has to be added here by hand to be covered by
// the exhaustive test.
QList<Event> allEvents()
{
    return {Event::deskOpened(false), Event::deskOpened(true), Event::phoneOpened(false), Event::phoneOpened(true),
            Event::deskClosed(false), Event::deskClosed(true), Event::cableAttached(), Event::cableDetached(),
            Event::phoneGone(), Event::phoneBackgrounded(), Event::tick()};
}

} // namespace

// Attaching the cable starts afresh: it clears userClosed and sets each pending flag from what is
// down now, whatever the flags were. With desk and phone both down it asks for both again, even if
// they were already pending; with both up it clears the flags and asks for nothing.
TEST(LinkLifecycle, Cases)
{
    // A row passes only if the next state and the ordered action list both match, so an unwanted
    // extra action fails as surely as a wrong flag.
    struct Case { const char *name; State in; Event event; Result expected; };
    // Losing the phone closes the desk only while the cable is in, and that sets userClosed. A
    // user quit with the phone up marks the phone Absent at once and returns ClosePhone, without
    // waiting for a phoneGone event. An automatic quit leaves the phone and the latch alone but
    // clears deskOpenPending.
    const Case cases[] = {
        {"attach with pending flags still opens both", {false, false, P::Absent, true, true, true}, Event::cableAttached(),
         {{true, false, P::Absent, false, true, true}, {A::OpenDesk, A::OpenPhone}}},
        {"attach while all runs", {false, true, P::Background, true, true, true}, Event::cableAttached(),
         {{true, true, P::Background, false, false, false}, {}}},
        {"automatic desk start while held off", {true, false, P::Absent, true, false, false}, Event::deskOpened(false),
         {{true, true, P::Absent, true, false, false}, {}}},
        {"user desk start clears the latch", {true, false, P::Absent, true, true, false}, Event::deskOpened(true),
         {{true, true, P::Absent, false, true, false}, {A::OpenPhone}}},
        {"user phone start re-opens the desk", {true, false, P::Absent, false, false, true}, Event::phoneOpened(true),
         {{true, false, P::Foreground, false, false, true}, {A::OpenDesk}}},
        {"automatic phone start waits for the pending desk", {true, false, P::Absent, false, false, true}, Event::phoneOpened(false),
         {{true, false, P::Foreground, false, false, true}, {}}},
        {"phone start clears the wake flag", {false, true, P::Absent, false, true, false}, Event::phoneOpened(false),
         {{false, true, P::Foreground, false, false, false}, {}}},
        {"phone already gone", {true, true, P::Absent, false, true, true}, Event::phoneGone(),
         {{true, true, P::Absent, false, true, true}, {}}},
        {"background phone goes away", {true, true, P::Background, false, true, true}, Event::phoneGone(),
         {{true, false, P::Absent, true, true, true}, {A::CloseDesk}}},
        {"phone gone without cable", {false, true, P::Foreground, false, false, false}, Event::phoneGone(),
         {{false, true, P::Absent, false, false, false}, {}}},
        {"user quit with the phone absent", {true, true, P::Absent, false, true, true}, Event::deskClosed(true),
         {{true, false, P::Absent, true, true, false}, {}}},
        {"user quit with the phone up", {true, true, P::Foreground, false, false, false}, Event::deskClosed(true),
         {{true, false, P::Absent, true, false, false}, {A::ClosePhone}}},
        {"automatic quit", {true, true, P::Foreground, false, false, true}, Event::deskClosed(false),
         {{true, false, P::Foreground, false, false, false}, {}}},
        {"detach keeps desk, phone and latch", {true, true, P::Foreground, true, true, true}, Event::cableDetached(),
         {{false, true, P::Foreground, true, false, false}, {}}},
        {"backgrounded absent phone", {true, true, P::Absent, false, false, false}, Event::phoneBackgrounded(),
         {{true, true, P::Absent, false, false, false}, {}}},
        {"backgrounded foreground phone", {true, true, P::Foreground, false, false, false}, Event::phoneBackgrounded(),
         {{true, true, P::Background, false, false, false}, {}}},
    };
    // The byUser flag decides several rows. With the latch set, an automatic desk start is
    // recorded but does not open the phone, while a user start clears the latch and does. With the
    // desk already pending, an automatic phone start waits for it, while a user start asks for
    // OpenDesk again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reduce(c.in, c.event), c.expected);
    }
}

TEST(LinkLifecycle, RulesThatHoldForEveryStateAndEvent)
{
    int combinations = 0;
    for (const State &s : allStates()) {
        for (const Event &e : allEvents()) {
            ++combinations;
            const Result r = reduce(s, e);
            // Failures in the nested loops show only this running number. Dividing one less than
            // it by 11 gives the state's index, and the remainder the event's index.
            SCOPED_TRACE(combinations);
            // Only plugging in may ask for two things at once. When it does, the desk comes before
            // the phone, as the next check requires.
            ASSERT_LE(r.actions.size(), e.kind == Event::Kind::CableAttached ? 2 : 1);
            if (r.actions.size() == 2) {
                ASSERT_EQ(r.actions, (QList<Action>{A::OpenDesk, A::OpenPhone}));
            }
            switch (e.kind) {
            case Event::Kind::Tick:
                ASSERT_EQ(r, (Result{s, {}}));
                break;
            // Pulling the cable orders nothing to close. Desk, phone and latch must survive; the
            // pending flags are not checked here because a detach may clear them.
            case Event::Kind::CableDetached:
                ASSERT_TRUE(r.actions.isEmpty());
                ASSERT_EQ(r.state.desk, s.desk);
                ASSERT_EQ(r.state.phone, s.phone);
                ASSERT_EQ(r.state.userClosed, s.userClosed);
                break;
            case Event::Kind::CableAttached:
                ASSERT_FALSE(r.state.userClosed);
                // After an attach, a pending flag is set exactly when its side is down. A phone in
                // the background counts as up.
                ASSERT_EQ(r.state.deskOpenPending, !s.desk);
                ASSERT_EQ(r.state.phoneWakePending, s.phone == P::Absent);
                break;
            default:
                break;
            }
            // The latch is only ever set by a user quit or a phone that took the desk down.
            if (r.state.userClosed && !s.userClosed) {
                // phoneGone is recognised by its CloseDesk action and not by its kind, because
                // without a desk to close it must not set the latch.
                ASSERT_TRUE(e == Event::deskClosed(true) || r.actions == QList<Action>{A::CloseDesk});
            }
            // An automatic open never happens while held off.
            if (s.userClosed && !e.byUser && e.kind != Event::Kind::CableAttached) {
                // Plugging in is exempt because it releases the latch itself, and user events
                // because they are allowed to override it.
                ASSERT_FALSE(r.actions.contains(A::OpenDesk) || r.actions.contains(A::OpenPhone));
            }
        }
    }
    // 96 states times 11 events. The fixed total shows when either list loses or gains an entry.
    EXPECT_EQ(combinations, 1056);
}

TEST(LinkLifecycle, WholePlugInAndQuitCycle)
{
    State s{false, false, P::Absent, false, false, false};
    struct Step { Event event; QList<Action> actions; State after; };
    // The desk's automatic start does not ask for the phone again, since its wake is already
    // pending. After the phone goes away the latch outlasts the detach, and only the second attach
    // clears it, ending in the same state as after the first.
    const Step steps[] = {
        {Event::cableAttached(), {A::OpenDesk, A::OpenPhone}, {true, false, P::Absent, false, true, true}},
        {Event::deskOpened(false), {}, {true, true, P::Absent, false, true, false}},
        {Event::phoneOpened(false), {}, {true, true, P::Foreground, false, false, false}},
        {Event::phoneGone(), {A::CloseDesk}, {true, false, P::Absent, true, false, false}},
        {Event::cableDetached(), {}, {false, false, P::Absent, true, false, false}},
        {Event::cableAttached(), {A::OpenDesk, A::OpenPhone}, {true, false, P::Absent, false, true, true}},
    };
    for (const Step &step : steps) {
        const Result r = reduce(s, step.event);
        EXPECT_EQ(r.actions, step.actions);
        EXPECT_EQ(r.state, step.after);
        // Carries the actual result forward, not the expected one, so one wrong transition may
        // fail later steps too.
        s = r.state;
    }
}

TEST(LinkLifecycle, PresenceNames)
{
    EXPECT_EQ(toString(P::Background), QStringLiteral("background"));
    EXPECT_EQ(phonePresenceFromString(QStringLiteral("foreground")), P::Foreground);
    // Names are matched with exact case, and an unknown one gives std::nullopt rather than a
    // default presence.
    EXPECT_EQ(phonePresenceFromString(QStringLiteral("Foreground")), std::nullopt);
}

TEST(LinkBackoff, Delays)
{
    // The constructor raises a base below 0.05 to 0.05, so retries cannot become a tight loop.
    EXPECT_DOUBLE_EQ(LinkBackoff(0.01, 5).nextDelay(), 0.05);
    // Comparisons with NaN are false, so the floor must be written in a way that picks 0.05 here.
    // Otherwise NaN would spread into the delays.
    EXPECT_DOUBLE_EQ(LinkBackoff(std::numeric_limits<double>::quiet_NaN(), 5).base, 0.05);
    LinkBackoff b(0.5, 3);
    QList<double> got;
    for (int i = 0; i < 6; ++i)
        got.append(b.nextDelay());
    // The delay doubles from the base, 0.5, 1, 2, and the next value, 4, is cut to the cap of 3.
    EXPECT_EQ(got, (QList<double>{0.5, 1, 2, 3, 3, 3}));
    // The count goes up with each delay handed out, also once the cap is reached.
    EXPECT_EQ(b.failures, 6);
    b.reset();
    EXPECT_DOUBLE_EQ(b.nextDelay(), 0.5);
    // When the cap is smaller than the base, the cap wins from the first delay on.
    LinkBackoff small(0.5, 0.2);
    EXPECT_DOUBLE_EQ(small.nextDelay(), 0.2);
    EXPECT_DOUBLE_EQ(small.nextDelay(), 0.2);
    EXPECT_EQ(small.failures, 2);
    b.base = 0.01; // only the constructor floors
    b.reset();
    EXPECT_DOUBLE_EQ(b.nextDelay(), 0.01);
    // The cap is reached at the sixth delay, where 32 is cut to 30. Calls far beyond that must not
    // overflow: 2 to the power 2000 does not fit in a double, nor a shift that large in an
    // integer.
    LinkBackoff many(1, 30);
    for (int i = 0; i < 2000; ++i)
        (void)many.nextDelay();
    EXPECT_DOUBLE_EQ(many.nextDelay(), 30);
}

TEST(LinkRecovery, DropVideo)
{
    // Video is kept only for values from 0 up to but not including 2. A missing or negative value
    // is treated like one that is too large.
    EXPECT_TRUE(LinkRecovery::dropVideo(std::nullopt));
    EXPECT_TRUE(LinkRecovery::dropVideo(-0.1));
    EXPECT_FALSE(LinkRecovery::dropVideo(0));
    EXPECT_FALSE(LinkRecovery::dropVideo(1.999));
    EXPECT_TRUE(LinkRecovery::dropVideo(2.0));
}
