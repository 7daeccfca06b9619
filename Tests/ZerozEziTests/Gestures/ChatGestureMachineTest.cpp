/*
 * Checks how drawn hands turn into chat scrolling, from the hand shapes through the phase machine
 * to the scroll arithmetic. Hands come from DrawnHand with known finger ratios, so expected
 * heights and amounts can be worked out by hand. Each machine test feeds pictures with rising
 * times into step(), then reads the phase, the followed hand and its last height, which carry over
 * from one call to the next. Two scroll-shaped hands must be held before scrolling arms, and the
 * next picture with at least one such hand starts it. Later pictures give events from the change
 * in height.
 */
#include "DrawnHand.h"
#include "Gestures/ChatGestureMachine.h"
#include "Gestures/ChatGestureScroll.h"
#include "Gestures/ChatGestureShape.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

using J = VisionJointName;
using Phase = ChatGestureMachine::Phase;
using Event = ChatGestureMachine::Event;
using DrawnHand::hand;

// Two V signs side by side; `lift` raises both in the picture.
QList<Hand21> twoV(double lift = 0)
{
    // Picture y grows downward, so raising the hands means subtracting the lift from the wrist's
    // 0.7.
    return {hand({0.3, 0.7 - lift}, DrawnHand::vSign, QStringLiteral("left")),
            hand({0.7, 0.7 - lift}, DrawnHand::vSign, QStringLiteral("right"))};
}

// Arms with two hands for armHold and takes the next picture, which starts scrolling.
void armAndFollow(ChatGestureMachine &m, const QList<Hand21> &hands, double &t)
{
    // The first picture only starts the hold, so a second one armHold later is needed to arm. The
    // clock is the caller's own variable, which lets the test go on from the last time used here.
    m.step(hands, t, true, false);
    t += ChatGestureMachine::armHold;
    m.step(hands, t, true, false);
    ASSERT_EQ(m.phase(), Phase::ScrollArmed);
    t += 0.05;
    // The picture that starts scrolling gives no event: it only sets the height that the next
    // picture is measured against.
    EXPECT_TRUE(m.step(hands, t, true, false).isEmpty());
    ASSERT_EQ(m.phase(), Phase::Scrolling);
}

}

TEST(ChatGestureShape, ScrollShapes)
{
    // The two flags are stored separately because both can be false, as for a fist, while no case
    // has both true.
    struct Case { const char *name; Hand21 hand; bool v, open; };
    // A V needs index and middle out, while three fingers already make an open palm. The pinched
    // cases put the thumb 0.3 palms from the index tip instead of 0.8, which rules out both
    // shapes. Unseen ring and little tips do not spoil a V, but an unseen middle tip does. The
    // untracked hand keeps its wrist, PIPs and fingertips and still matches nothing.
    const Case cases[] = {
        {"V sign", hand({0.5, 0.7}, DrawnHand::vSign), true, false},
        {"open palm", hand({0.5, 0.7}), false, true},
        {"three fingers out", hand({0.5, 0.7}, {1.5, 1.5, 1.5, 0.8}), false, true},
        {"two fingers out but not index and middle", hand({0.5, 0.7}, {1.5, 0.8, 1.5, 0.8}), false, false},
        {"pointing", hand({0.5, 0.7}, DrawnHand::pointing), false, false},
        {"fist", hand({0.5, 0.7}, DrawnHand::fist), false, false},
        {"V pinched to the index", hand({0.5, 0.7}, {1.5, 1.5, 0.8, 0.8, 0.3}), false, false},
        {"open palm pinched", hand({0.5, 0.7}, {1.5, 1.5, 1.5, 1.5, 0.3}), false, false},
        {"V with ring and little unseen", DrawnHand::without({0.5, 0.7}, DrawnHand::vSign,
                                                             {J::RingTip, J::LittleTip}), true, false},
        {"V with the middle tip unseen", DrawnHand::without({0.5, 0.7}, DrawnHand::vSign, {J::MiddleTip}), false, false},
        {"untracked", DrawnHand::without({0.5, 0.7}, DrawnHand::open,
                                         {J::ThumbCMC, J::ThumbMP, J::ThumbIP, J::IndexMCP, J::IndexDIP, J::MiddleMCP,
                                          J::MiddleDIP, J::RingMCP, J::RingDIP, J::LittleMCP}), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatGestureShape::isV(c.hand), c.v);
        EXPECT_EQ(ChatGestureShape::isOpenPalm(c.hand), c.open);
        // Scrolling accepts either shape, so this must stay the union of the two checks above.
        EXPECT_EQ(ChatGestureShape::scrolls(c.hand), c.v || c.open);
    }
}

TEST(ChatGestureShape, ExtendedAndPalmHeight)
{
    const Hand21 v = hand({0.5, 0.7}, DrawnHand::vSign);
    // The index tip reaches 1.5 times as far as its PIP: out at 1.49, not at 1.5.
    EXPECT_TRUE(ChatGestureShape::extended(v, J::IndexTip, J::IndexPIP, 1.49));
    // The tip is drawn 0.21 from the wrist and the PIP 0.14, a ratio of 1.5 up to rounding. The
    // limits sit just off 1.5 so that rounding cannot decide the result.
    EXPECT_FALSE(ChatGestureShape::extended(v, J::IndexTip, J::IndexPIP, 1.5 + 1e-9));
    EXPECT_FALSE(ChatGestureShape::extended(DrawnHand::without({0.5, 0.7}, DrawnHand::vSign, {J::IndexPIP}), J::IndexTip,
                                            J::IndexPIP, 1.0));
    // A PIP on top of the wrist gives no ratio.
    auto joints = DrawnHand::joints({0.5, 0.7}, DrawnHand::vSign);
    // This puts the PIP 0.00005 from the wrist. Plain division would give 0.21 / 0.00005 = 4200
    // and call the finger extended, so so short a distance has to count as no answer.
    joints.insert(J::IndexPIP, {0.5, 0.70005, 0.9});
    EXPECT_FALSE(ChatGestureShape::extended(*Hand21::fromJoints(joints, QStringLiteral("right")), J::IndexTip,
                                            J::IndexPIP, 1.0));

    const auto y = ChatGestureShape::palmY(v);
    ASSERT_TRUE(y);
    // The height is the midpoint of wrist and index tip. Here the tip lies near 0.496, which gives
    // about 0.598. With either joint missing there is no height at all, rather than one taken from
    // the joint that is left.
    EXPECT_DOUBLE_EQ(*y, (0.7 + v.stored(J::IndexTip).y) / 2);
    EXPECT_FALSE(ChatGestureShape::palmY(DrawnHand::without({0.5, 0.7}, DrawnHand::vSign, {J::IndexTip})));
    EXPECT_FALSE(ChatGestureShape::palmY(DrawnHand::without({0.5, 0.7}, DrawnHand::vSign, {J::Wrist})));
}

TEST(ChatGestureMachine, ArmsOnlyWithTwoHandsHeldLongEnough)
{
    ChatGestureMachine one;
    // One V sign held for five seconds never leaves Idle, so time cannot make up for the second
    // hand.
    for (int i = 0; i <= 50; ++i)
        one.step({hand({0.5, 0.7}, DrawnHand::vSign)}, i * 0.1, true, false);
    EXPECT_EQ(one.phase(), Phase::Idle);

    ChatGestureMachine m;
    // Starting at 10.0 rather than 0 shows that armBegan keeps the picture's own time, not the
    // time elapsed.
    m.step(twoV(), 10.0, true, false);
    EXPECT_EQ(m.phase(), Phase::ScrollArming);
    EXPECT_EQ(m.armBegan(), 10.0);
    // After 0.34 seconds the hold is still too short, and after 0.375 it is enough, so these two
    // times bracket armHold. Changing armHold beyond them means changing them as well.
    m.step(twoV(), 10.34, true, false);
    EXPECT_EQ(m.phase(), Phase::ScrollArming);
    m.step(twoV(), 10.375, true, false);
    EXPECT_EQ(m.phase(), Phase::ScrollArmed);

    // Dropping to one hand while arming starts over.
    ChatGestureMachine dropped;
    dropped.step(twoV(), 0, true, false);
    // The start time is cleared along with the phase. If it stayed, the 0.2 seconds already held
    // could count towards a later hold.
    dropped.step({twoV().first()}, 0.2, true, false);
    EXPECT_EQ(dropped.phase(), Phase::Idle);
    EXPECT_FALSE(dropped.armBegan());
    // An open palm and a V sign arm together.
    ChatGestureMachine mixed;
    // Both hands carry the default side "right", so arming depends on how many hands have a scroll
    // shape, not on seeing one of each side.
    mixed.step({hand({0.3, 0.7}), hand({0.7, 0.7}, DrawnHand::vSign)}, 0, true, false);
    EXPECT_EQ(mixed.phase(), Phase::ScrollArming);
}

TEST(ChatGestureMachine, ScrollsByTheChangeOfOneHand)
{
    ChatGestureMachine m;
    double t = 0;
    armAndFollow(m, twoV(), t);
    EXPECT_EQ(m.scrollHandID(), QStringLiteral("left"));

    struct Step { const char *name; double lift; QList<Event> expected; };
    // Lifts are absolute, so each row is measured against the row before: 0.1 to 0.05 gives -0.05
    // * 2.8 = -0.14. A change of 0.0019 gives no event but still moves the last height. Otherwise
    // the second small step would add up to 0.0038 and fire, and the last row would report 0.0068
    // instead of 0.003.
    const Step steps[] = {
        {"up by 0.1", 0.1, {Event::scroll(0.1 * 2.8)}},
        {"down by 0.05", 0.05, {Event::scroll(-0.05 * 2.8)}},
        {"up by 0.0019 is too small", 0.0519, {}},
        {"another 0.0019 is not summed", 0.0538, {}},
        {"up by 0.003", 0.0568, {Event::scroll(0.003 * 2.8)}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        t += 0.05;
        const auto events = m.step(twoV(s.lift), t, true, false);
        // The sizes must match before first() is read, since some rows expect no event.
        ASSERT_EQ(events.size(), s.expected.size());
        if (!events.isEmpty()) {
            EXPECT_EQ(events.first().kind, Event::Kind::Scroll);
            EXPECT_NEAR(events.first().amount, s.expected.first().amount, 1e-9);
        }
    }
    // One hand is enough once scrolling; none ends it.
    t += 0.05;
    // Only the right hand is left here, although the left one was followed until now.
    m.step({twoV(0.0568).last()}, t, true, false);
    EXPECT_EQ(m.phase(), Phase::Scrolling);
    t += 0.05;
    m.step({}, t, true, false);
    EXPECT_EQ(m.phase(), Phase::Idle);
    EXPECT_FALSE(m.lastY());
    EXPECT_TRUE(m.scrollHandID().isEmpty());
}

TEST(ChatGestureMachine, ArmedNeedsOnlyOneHand)
{
    ChatGestureMachine m;
    m.step(twoV(), 0, true, false);
    m.step(twoV(), 0.4, true, false);
    ASSERT_EQ(m.phase(), Phase::ScrollArmed);
    // The left hand, first in the list, is gone, so the right one is followed from the start.
    m.step({twoV().last()}, 0.45, true, false);
    EXPECT_EQ(m.phase(), Phase::Scrolling);
    EXPECT_EQ(m.scrollHandID(), QStringLiteral("right"));

    ChatGestureMachine lost;
    lost.step(twoV(), 0, true, false);
    lost.step(twoV(), 0.4, true, false);
    // Losing both hands while armed drops back to Idle at once, so the hold has to be done again.
    lost.step({}, 0.45, true, false);
    EXPECT_EQ(lost.phase(), Phase::Idle);
}

TEST(ChatGestureMachine, FollowsAnotherHandFromTheLastHeight)
{
    ChatGestureMachine m;
    double t = 0;
    armAndFollow(m, twoV(), t);
    // Copied before the next step, because that step overwrites the last height with the right
    // hand's.
    const double leftY = *m.lastY();

    // The followed left hand folds into a fist; the right one, 0.1 higher, takes over and
    // its first change is measured from the left hand's last height.
    const QList<Hand21> switched{hand({0.3, 0.7}, DrawnHand::fist, QStringLiteral("left")),
                                 hand({0.7, 0.6}, DrawnHand::vSign, QStringLiteral("right"))};
    t += 0.05;
    const auto events = m.step(switched, t, true, false);
    EXPECT_EQ(m.scrollHandID(), QStringLiteral("right"));
    ASSERT_EQ(events.size(), 1);
    // The first check ties the amount to the machine's own heights, the second to the drawing: the
    // wrists are 0.1 apart, and 0.1 * 2.8 = 0.28.
    EXPECT_NEAR(events.first().amount, (leftY - *m.lastY()) * 2.8, 1e-12);
    EXPECT_NEAR(events.first().amount, 0.28, 1e-9);
}

TEST(ChatGestureMachine, KeysHandsByChiralityAndOrder)
{
    // Two left hands are left (smaller wrist x) and left#1; the followed key moves with the order.
    const auto a = [](double x, double y) { return hand({x, y}, DrawnHand::vSign, QStringLiteral("left")); };
    ChatGestureMachine m;
    double t = 0;
    armAndFollow(m, {a(0.3, 0.7), a(0.6, 0.8)}, t);
    EXPECT_EQ(m.scrollHandID(), QStringLiteral("left"));
    EXPECT_DOUBLE_EQ(*m.lastY(), *ChatGestureShape::palmY(a(0.3, 0.7)));
    // The first hand moves right of the second: the second is "left" now and is followed.
    t += 0.05;
    const auto events = m.step({a(0.7, 0.7), a(0.6, 0.8)}, t, true, false);
    ASSERT_EQ(events.size(), 1);
    // Neither hand changed height. The scroll comes from the key "left" passing from the hand at
    // 0.7 to the one at 0.8, which is lower in the picture and so gives -0.28.
    EXPECT_NEAR(events.first().amount, -0.1 * 2.8, 1e-9);

    // Hands of no known side are keyed by their place among the scroll-shaped hands.
    ChatGestureMachine slots;
    t = 0;
    armAndFollow(slots, {hand({0.7, 0.7}, DrawnHand::vSign, QStringLiteral("unknown")),
                         hand({0.3, 0.7}, DrawnHand::open, QStringLiteral("right"))}, t);
    EXPECT_EQ(slots.scrollHandID(), QStringLiteral("right"));
    t += 0.05;
    // With the right hand gone, the unknown hand is the only scroll-shaped one and takes place 0,
    // hence "slot0".
    slots.step({hand({0.7, 0.7}, DrawnHand::vSign, QStringLiteral("unknown"))}, t, true, false);
    EXPECT_EQ(slots.scrollHandID(), QStringLiteral("slot0"));
}

TEST(ChatGestureMachine, ClosingTheDrawerReturnsToIdle)
{
    // Stage 0 closes the drawer while arming, stage 1 while armed and stage 2 while scrolling.
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        ChatGestureMachine m;
        m.step(twoV(), 0, true, false);
        if (stage >= 1)
            m.step(twoV(), 0.4, true, false);
        if (stage >= 2)
            m.step(twoV(), 0.45, true, false);
        ASSERT_NE(m.phase(), Phase::Idle);
        // Both V signs are still in the picture, so it is the closed drawer, not a lost hand, that
        // ends the gesture.
        EXPECT_TRUE(m.step(twoV(), 0.5, false, true).isEmpty());
        EXPECT_EQ(m.phase(), Phase::Idle);
        EXPECT_FALSE(m.armBegan());
        EXPECT_FALSE(m.lastY());
        EXPECT_TRUE(m.scrollHandID().isEmpty());
        // Closed, nothing arms.
        m.step(twoV(), 0.6, false, false);
        EXPECT_EQ(m.phase(), Phase::Idle);
    }
    ChatGestureMachine m;
    double t = 0;
    armAndFollow(m, twoV(), t);
    // reset() clears a scroll in progress without needing another picture.
    m.reset();
    EXPECT_EQ(m.phase(), Phase::Idle);
    EXPECT_FALSE(m.lastY());
}

TEST(ChatGestureMachine, PhaseNames)
{
    const QStringList names{"idle", "scrollArming", "scrollArmed", "scrolling", "cooldown"};
    // Each name must survive the way to a phase and back, so a renamed or swapped entry shows up.
    // Names are case-sensitive, and an empty one gives no phase.
    for (const QString &name : names) {
        const auto phase = ChatGestureMachine::phaseFromString(name);
        ASSERT_TRUE(phase) << name.toStdString();
        EXPECT_EQ(ChatGestureMachine::toString(*phase), name);
    }
    EXPECT_FALSE(ChatGestureMachine::phaseFromString(QStringLiteral("Idle")));
    EXPECT_FALSE(ChatGestureMachine::phaseFromString(QString()));
    EXPECT_EQ(Event::voiceCancel(), Event::voiceCancel());
    EXPECT_NE(Event::scroll(0.1), Event::scroll(0.2));
    EXPECT_NE(Event::scroll(0), Event::voiceCancel());
}

TEST(ChatGestureScroll, Arithmetic)
{
    struct Case { const char *name; double value, expected; };
    // Fractions and origins are kept within their range: 0.95 + 0.1 stops at 1, and 1.5 of a span
    // of 300 stops at 300. Values that are not finite fall back instead of spreading: a NaN
    // current fraction counts as 0, so adding 0.3 gives 0.3, and an infinite delta leaves 0.4 as
    // it was. An infinite fraction gives origin 0, not the end.
    const Case cases[] = {
        {"fraction, span 1 is too short", ChatGestureScroll::fraction(50, 1), 0},
        {"fraction, above the top", ChatGestureScroll::fraction(-10, 200), 0},
        {"fraction, middle", ChatGestureScroll::fraction(50, 200), 0.25},
        {"fraction, past the end", ChatGestureScroll::fraction(500, 200), 1},
        {"fraction, infinite span", ChatGestureScroll::fraction(50, infinity), 0},
        {"fraction, NaN origin", ChatGestureScroll::fraction(notANumber, 200), 0},
        {"next, stops at the end", ChatGestureScroll::nextFraction(0.95, 0.1), 1},
        {"next, stops at the top", ChatGestureScroll::nextFraction(0.05, -0.1), 0},
        {"next, NaN current", ChatGestureScroll::nextFraction(notANumber, 0.3), 0.3},
        {"next, infinite delta", ChatGestureScroll::nextFraction(0.4, infinity), 0.4},
        {"origin, infinite fraction", ChatGestureScroll::originY(infinity, 300), 0},
        {"origin, past the end", ChatGestureScroll::originY(1.5, 300), 300},
        {"origin, negative fraction", ChatGestureScroll::originY(-0.5, 300), 0},
        {"origin, middle", ChatGestureScroll::originY(0.5, 300), 150},
        {"origin, short span", ChatGestureScroll::originY(0.5, 1), 0},
        {"origin, NaN span", ChatGestureScroll::originY(0.5, notANumber), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // NaN equals nothing, so a NaN that slipped through would fail here too.
        EXPECT_DOUBLE_EQ(c.value, c.expected);
    }
}
