/*
 * Drives the recognizer that turns one finger stroke into pad commands. A down starts a stroke,
 * moves may produce swipes, scrolls or a hold, and the release decides what is left: the end of a
 * hold, a pointer move or a tap. step() returns the commands a sample causes, but two results
 * depend on the caller's clock: holdDeadlineReached() starts a hold under a resting finger, and
 * flush() delivers a tap once its sequence can no longer grow. Each stroke carries its own state,
 * so samples have to be fed in time order.
 */
#include "CommandPrinters.h"
#include "TouchPad/PhoneTouchSample.h"
#include "TouchPad/PhoneTouchStroke.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Phase = PhoneTouchSample::Phase;
using GC = PadCommand;
const QString longPress = QStringLiteral("phone-camera-longpress");

PhoneTouchSample down(double x, double y, double t, int fingers = 1) { return {Phase::Down, x, y, t, fingers}; }
PhoneTouchSample move(double x, double y, double t, int fingers = 1) { return {Phase::Move, x, y, t, fingers}; }
PhoneTouchSample up(double x, double y, double t, int fingers = 1) { return {Phase::Up, x, y, t, fingers}; }
// The position is fixed at (0, 0), so a cancel must be recognized by its phase and not by how far
// the finger seems to have gone.
PhoneTouchSample cancel(double t) { return {Phase::Cancel, 0, 0, t, 1}; }

// Steps every sample and gathers what the stroke sends.
QList<GC> feed(PhoneTouchStroke &stroke, const QList<PhoneTouchSample> &samples)
{
    QList<GC> sent;
    for (const auto &s : samples)
        sent += stroke.step(s);
    return sent;
}

} // namespace

TEST(PhoneTouchSample, FingersAndPhaseWords)
{
    // Zero and negative finger counts are raised to one.
    EXPECT_EQ(PhoneTouchSample(Phase::Down, 1, 2, 3, 0).fingers, 1);
    EXPECT_EQ(PhoneTouchSample(Phase::Down, 1, 2, 3, -4).fingers, 1);
    EXPECT_EQ(PhoneTouchSample(Phase::Down, 1, 2, 3, 4).fingers, 4);
    for (const Phase p : {Phase::Down, Phase::Move, Phase::Up, Phase::Cancel})
        EXPECT_EQ(PhoneTouchSample::fromString(PhoneTouchSample::toString(p)), p);
    EXPECT_EQ(PhoneTouchSample::toString(Phase::Cancel), QStringLiteral("cancel"));
    EXPECT_EQ(PhoneTouchSample::fromString(QStringLiteral("lift")), std::nullopt);
}

TEST(PhoneTouchStroke, SamplesBeforeADownAreIgnored)
{
    PhoneTouchStroke stroke;
    EXPECT_TRUE(feed(stroke, {move(50, 0, 0.1), up(200, 0, 0.2), cancel(0.3)}).isEmpty());
    // Comparing with a fresh stroke shows that stray samples leave no trace in the state, not just
    // that nothing is sent.
    EXPECT_EQ(stroke, PhoneTouchStroke());
    EXPECT_FALSE(stroke.holdDeadlineReached(5).has_value());
}

TEST(PhoneTouchStroke, HoldStartsFromTheTimerOrALateMove)
{
    {
        SCOPED_TRACE("timer at the hold time");
        PhoneTouchStroke stroke;
        EXPECT_TRUE(feed(stroke, {down(120, 200, 10)}).isEmpty());
        EXPECT_EQ(stroke.holdDeadlineReached(10.29), std::nullopt);
        EXPECT_EQ(stroke.holdDeadlineReached(10.2995), GC::voiceStart(longPress)); // a millisecond early counts
        EXPECT_EQ(stroke.holdDeadlineReached(10.4), std::nullopt);                 // once per stroke
        // Once a hold has started, the release ends it and is not looked at as a tap or a pointer
        // move.
        EXPECT_EQ(feed(stroke, {up(120, 200, 11)}), QList<GC>{GC::voiceEnd(longPress)});
    }
    {
        SCOPED_TRACE("a still move after the hold time");
        PhoneTouchStroke stroke;
        EXPECT_TRUE(feed(stroke, {down(120, 200, 0), move(121, 201, 0.29)}).isEmpty());
        // A move can start the hold too, so a late or missing timer does not lose it as long as
        // the finger reports again. The finger is 1.4 points from its start, which still counts as
        // still.
        EXPECT_EQ(feed(stroke, {move(121, 201, 0.32)}), QList<GC>{GC::voiceStart(longPress)});
        EXPECT_TRUE(feed(stroke, {move(300, 500, 1)}).isEmpty()); // moves during the hold only wait for the release
    }
    {
        SCOPED_TRACE("more than 24 points of travel disarms the hold for good");
        PhoneTouchStroke stroke;
        EXPECT_TRUE(feed(stroke, {down(120, 200, 0), move(145, 200, 0.1)}).isEmpty()); // 25 points, no swipe yet
        EXPECT_EQ(stroke.holdDeadlineReached(0.3), std::nullopt);
        // The finger now rests well past the hold time, but travel beyond the limit is remembered
        // for the rest of the stroke.
        EXPECT_TRUE(feed(stroke, {move(145, 200, 0.5)}).isEmpty());
        // The pointer move carries the whole travel from the down to the release, 145 - 120 = 25.
        EXPECT_EQ(feed(stroke, {up(145, 200, 0.9)}),
                  QList<GC>{GC::cursor(25, 0, QStringLiteral("phone-camera-cursor"))});
    }
}

TEST(PhoneTouchStroke, HoldReleaseEndsOrCancels)
{
    struct Case { const char *name; PadPreset preset; double releaseDy; PadCommand expected; };
    // y grows downwards, so a negative releaseDy is a slide up. Reaching the preset's cancelUp is
    // enough to cancel: 50 points for stable, 30 for fast, 80 for conservative, which is why 60 up
    // cancels under stable but ends normally under conservative.
    const Case cases[] = {
        {"slid 60 up", PadPreset::stable(), -60, GC::voiceCancel(longPress)},
        {"slid exactly cancelUp", PadPreset::stable(), -50, GC::voiceCancel(longPress)},
        {"slid 40 up", PadPreset::stable(), -40, GC::voiceEnd(longPress)},
        {"slid down", PadPreset::stable(), 90, GC::voiceEnd(longPress)},
        {"fast: 30 up already cancels", PadPreset::fast(), -30, GC::voiceCancel(longPress)},
        {"conservative: 60 up ends", PadPreset::conservative(), -60, GC::voiceEnd(longPress)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneTouchStroke stroke(c.preset);
        (void)stroke.step(down(100, 300, 0));
        // The hold has to be running before the slide, otherwise the same moves would be read as
        // scrolling.
        ASSERT_EQ(stroke.holdDeadlineReached(c.preset.holdSeconds), GC::voiceStart(longPress));
        // The single expected command also proves that the move itself sends nothing.
        EXPECT_EQ(feed(stroke, {move(100, 300 + c.releaseDy, 1), up(100, 300 + c.releaseDy, 2)}),
                  QList<GC>{c.expected});
        EXPECT_FALSE(stroke.holding);
    }
}

TEST(PhoneTouchStroke, CancelEndsAStrokeWithoutATap)
{
    PhoneTouchStroke stroke;
    // The up after the cancel belongs to no stroke, so it cannot turn into a tap although it is
    // quick and still.
    EXPECT_TRUE(feed(stroke, {down(10, 10, 0), cancel(0.05), up(10, 10, 0.08)}).isEmpty());
    EXPECT_EQ(stroke.sequenceDeadline(), std::nullopt);

    (void)stroke.step(down(10, 10, 1));
    ASSERT_TRUE(stroke.holdDeadlineReached(1.3).has_value());
    // A cancelled touch drops the recording, whereas a plain release at the same place would end
    // it normally.
    EXPECT_EQ(feed(stroke, {cancel(1.5)}), QList<GC>{GC::voiceCancel(longPress)});
    EXPECT_FALSE(stroke.tracking);
}

TEST(PhoneTouchStroke, SwipeNeedsMoreThanSwipeMin)
{
    struct Case { const char *name; PadPreset preset; double dx; QList<GC> onMove; QList<GC> onRelease; };
    const GC left = GC::wakeChat(QStringLiteral("phone-camera-swipe-left"));
    const GC right = GC::hideChat(QStringLiteral("phone-camera-swipe-right"));
    // The swipe is sent during the move, as soon as the travel exceeds swipeMin, and the release
    // then adds nothing. At exactly 35 points no swipe occurs, and the release sends the same
    // travel as a pointer move instead.
    const Case cases[] = {
        {"exactly 35 is a pointer move", PadPreset::stable(), 35, {},
         {GC::cursor(35, 0, QStringLiteral("phone-camera-cursor"))}},
        {"35.5 swipes right", PadPreset::stable(), 35.5, {right}, {}},
        {"left", PadPreset::stable(), -36, {left}, {}},
        {"fast swipes at 21", PadPreset::fast(), -21, {left}, {}},
        {"conservative at 56 moves the pointer", PadPreset::conservative(), -56, {},
         {GC::cursor(-56, 0, QStringLiteral("phone-camera-cursor"))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneTouchStroke stroke(c.preset);
        (void)stroke.step(down(100, 100, 0));
        EXPECT_EQ(stroke.step(move(100 + c.dx, 100, 0.05)), c.onMove);
        EXPECT_EQ(stroke.step(up(100 + c.dx, 100, 0.1)), c.onRelease);
    }
}

TEST(PhoneTouchStroke, OneSwipePerStrokeAndNothingOnRelease)
{
    PhoneTouchStroke stroke;
    // 50 points to the left exceed the stable limit of 35, which uses up the one swipe of this
    // stroke.
    EXPECT_EQ(feed(stroke, {down(200, 100, 0), move(150, 100, 0.05)}).size(), 1);
    // Back across the start and far the other way, then a quick lift near the start.
    EXPECT_TRUE(feed(stroke, {move(300, 100, 0.1), move(300, 200, 0.15), move(201, 100, 0.2), up(201, 100, 0.25)}).isEmpty());
    // The lift is 1 point from the start after 0.25 s, which would pass as a tap had the stroke
    // not swiped already.
    EXPECT_EQ(stroke.sequenceDeadline(), std::nullopt);
}

TEST(PhoneTouchStroke, ScrollAccumulatesStepsAgainstTheFinger)
{
    const QString src = QStringLiteral("phone-camera-scroll");
    PhoneTouchStroke stroke(PadPreset::fast());
    (void)stroke.step(down(100, 100, 0));
    // 3 points stay below the fast step of 4 and are saved in the accumulator.
    EXPECT_TRUE(stroke.step(move(100, 103, 0.02)).isEmpty());
    // The saved 3 and the new 3 make 6, which passes the step. The whole amount is sent,
    // multiplied by -1.5, and the accumulator starts again from zero.
    EXPECT_EQ(stroke.step(move(100, 106, 0.04)), QList<GC>{GC::scroll(-9, src)}); // 6 points down -> -9
    EXPECT_TRUE(stroke.step(move(100, 104, 0.06)).isEmpty());
    EXPECT_EQ(stroke.step(move(100, 102, 0.08)), QList<GC>{GC::scroll(6, src)}); // 4 up -> +6
    // A short lift after scrolling is not a tap.
    EXPECT_TRUE(stroke.step(up(100, 102, 0.1)).isEmpty());
    EXPECT_EQ(stroke.sequenceDeadline(), std::nullopt);

    double acc = 5;
    // A delta that is not a number must leave the accumulator as it was, or every later sum would
    // be spoiled.
    EXPECT_EQ(PhoneTouchStroke::consumeScroll(std::numeric_limits<double>::quiet_NaN(), acc, 8), std::nullopt);
    EXPECT_EQ(acc, 5);
    // 5 - 13 = -8 just reaches the step of 8, and -8 times -1.5 gives 12.
    EXPECT_EQ(PhoneTouchStroke::consumeScroll(-13, acc, 8), 12.0);
    EXPECT_EQ(acc, 0);
}

TEST(PhoneTouchStroke, HorizontalOp)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(PhoneTouchStroke::horizontalOp(-60, 2, 35), GC::wakeChat(QStringLiteral("phone-camera-swipe-left")));
    EXPECT_EQ(PhoneTouchStroke::horizontalOp(70, 2, 35), GC::hideChat(QStringLiteral("phone-camera-swipe-right")));
    EXPECT_EQ(PhoneTouchStroke::horizontalOp(35, 0, 35), std::nullopt);
    // 60 points would be enough for a swipe, but the vertical travel of 80 is larger and takes
    // precedence.
    EXPECT_EQ(PhoneTouchStroke::horizontalOp(60, 80, 35), std::nullopt); // vertical
    EXPECT_EQ(PhoneTouchStroke::horizontalOp(inf, 0, 35), std::nullopt);
}

TEST(PhoneTouchStroke, ReleaseWithoutTravel)
{
    struct Case { const char *name; double heldFor; double dx, dy; bool tap; };
    // A tap needs both a short touch, from 0 to 0.28 s inclusive, and little travel. Travel is
    // judged over both axes together: 12 and 14 are each below 16, yet the straight distance is
    // about 18.4 and too far. That is still too short for a pointer move, so the release gives
    // nothing at all.
    const Case cases[] = {
        {"quick and still is a tap", 0.08, 2, 1, true},
        {"at tapMax still a tap", 0.28, 0, 0, true},
        {"0.29 s is neither tap nor move", 0.29, 0, 0, false},
        {"16 points is still a tap", 0.1, 16, 0, true},
        {"a clock running backwards is not a tap", -0.01, 0, 0, false},
        {"too far for a tap, too short for a move", 0.1, 12, 14, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneTouchStroke stroke;
        (void)stroke.step(down(100, 100, 0));
        EXPECT_TRUE(stroke.step(up(100 + c.dx, 100 + c.dy, c.heldFor)).isEmpty());
        // A tap is not returned by the release, because a second one may follow. It shows up as a
        // running sequence deadline.
        EXPECT_EQ(stroke.sequenceDeadline().has_value(), c.tap);
    }
}

TEST(PhoneTouchStroke, SecondFingerMakesATwoFingerTap)
{
    PhoneTouchStroke stroke;
    EXPECT_TRUE(feed(stroke, {down(100, 100, 0), down(140, 100, 0.02, 2), up(101, 100, 0.1, 1)}).isEmpty());
    // The highest count of the stroke is kept, so the release with one finger left still makes a
    // two-finger tap.
    EXPECT_EQ(stroke.maxFingers, 2);
    EXPECT_EQ(stroke.startX, 100); // the second finger does not restart the stroke
    // The deadline runs from the release at 0.1 s, with the 0.7 s wait of a two-finger tap.
    EXPECT_EQ(stroke.flush(0.1 + 0.7), GC::tap2(QStringLiteral("phone-camera-tap-2")));
}

TEST(PhoneTouchStroke, PresetChangesMidStroke)
{
    PhoneTouchStroke stroke(PadPreset::conservative());
    (void)stroke.step(down(100, 100, 0));
    EXPECT_TRUE(stroke.step(move(100, 110, 0.05)).isEmpty()); // 10 < 16
    // Changing the preset swaps the limits without restarting the stroke, so travel already
    // collected counts against the new step.
    stroke.apply(PadPreset::fast());
    EXPECT_EQ(stroke.preset, PadPreset::fast());
    EXPECT_EQ(stroke.accumulator, 10); // the state stays
    // 10 + 1 = 11 points now pass the fast step of 4 and are sent as 11 times -1.5. Under the old
    // step of 16 this move would still have sent nothing.
    EXPECT_EQ(stroke.step(move(100, 111, 0.06)), QList<GC>{GC::scroll(-16.5, QStringLiteral("phone-camera-scroll"))});
}
