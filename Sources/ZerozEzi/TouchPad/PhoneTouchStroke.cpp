/*
 * Recognises the strokes of the pad, giving at most one command per sample. step sets up the
 * stroke on Down, move finds swipes, scrolls and the start of a hold while the finger is down, and
 * release chooses between ending a hold, a tap and a pointer move. Taps go on to the tap sequence,
 * which may keep its command back. The caller therefore needs two timers besides the samples: one
 * for holdDeadlineReached, as a still finger may send no moves, and one at sequenceDeadline for
 * flush.
 */
#include "PhoneTouchStroke.h"

#include "TouchPad/PhoneTouchSample.h"

#include <algorithm>
#include <cmath>

namespace {

const QString longPressSource = QStringLiteral("phone-camera-longpress");

bool isHorizontal(double dx, double dy)
{
    // The comparison is strict, so a finger that has not moved does not count as horizontal.
    return PhoneTouchStroke::axisRatio * std::fabs(dy) < std::fabs(dx);
}

} // namespace

PhoneTouchStroke::PhoneTouchStroke(const PadPreset &preset)
    : preset(preset)
{
}

void PhoneTouchStroke::apply(const PadPreset &newPreset)
{
    // Only the thresholds change: a stroke in progress and taps already collected carry on under
    // the new numbers.
    preset = newPreset;
}

QList<PadCommand> PhoneTouchStroke::step(const PhoneTouchSample &sample)
{
    std::optional<PadCommand> result;
    switch (sample.phase) {
    case PhoneTouchSample::Phase::Down: {
        const int fingers = std::max(1, sample.fingers);
        // The start point and time stay those of the first finger; resetting them here would
        // restart the hold time and shift every distance.
        if (tracking) {
            // Another finger landed during the stroke.
            maxFingers = std::max(maxFingers, fingers);
            break;
        }
        startX = sample.x;
        startY = sample.y;
        lastY = sample.y;
        accumulator = 0;
        tracking = true;
        swiped = false;
        scrolled = false;
        holding = false;
        holdArmed = true;
        downTime = sample.time;
        maxFingers = fingers;
        break;
    }
    case PhoneTouchSample::Phase::Move:
        if (tracking)
            result = move(sample);
        break;
    case PhoneTouchSample::Phase::Up:
        if (tracking)
            result = release(sample);
        break;
    case PhoneTouchSample::Phase::Cancel:
        if (!tracking)
            break;
        tracking = false;
        holdArmed = false;
        // A cancelled stroke ends without a tap or a pointer move, only a running hold ends.
        if (holding) {
            holding = false;
            result = PadCommand::voiceCancel(longPressSource);
        }
        break;
    }
    if (result)
        return {*result};
    return {};
}

std::optional<PadCommand> PhoneTouchStroke::move(const PhoneTouchSample &sample)
{
    // The highest count of the stroke is kept, so a two-finger tap still counts as two when one
    // finger lifts early.
    maxFingers = std::max({1, maxFingers, sample.fingers});
    const double dx = sample.x - startX;
    const double dy = sample.y - startY;
    // dx and dy run from the start of the stroke, for swipes and slop; stepDy runs from the last
    // sample, for scrolling.
    const double stepDy = sample.y - lastY;
    lastY = sample.y;
    // Once the finger has left holdSlop, the hold stays off for this stroke, even if the finger
    // comes back.
    if (std::hypot(dx, dy) > holdSlop)
        holdArmed = false;
    if (holding)
        return std::nullopt; // during push-to-talk only the release matters
    // Starts the hold from a move when the timer has not done so yet; holding and holdArmed keep
    // the two from both starting it.
    if (holdArmed && sample.time - downTime >= preset.holdSeconds) {
        if (swiped)
            return std::nullopt;
        holding = true;
        holdArmed = false;
        return PadCommand::voiceStart(longPressSource);
    }
    if (swiped)
        return std::nullopt; // one swipe per stroke
    // A horizontal stroke still short of swipeMin gives nothing, and its vertical steps are not
    // saved for scrolling, since lastY has already moved on.
    if (isHorizontal(dx, dy)) {
        std::optional<PadCommand> swipe = horizontalOp(dx, dy, preset.swipeMin);
        if (swipe)
            swiped = true;
        return swipe;
    }
    const std::optional<double> scrollDy = consumeScroll(stepDy, accumulator, preset.scrollStep);
    if (!scrollDy)
        return std::nullopt;
    scrolled = true;
    return PadCommand::scroll(*scrollDy, QStringLiteral("phone-camera-scroll"));
}

std::optional<PadCommand> PhoneTouchStroke::release(const PhoneTouchSample &sample)
{
    const double dx = sample.x - startX;
    const double dy = sample.y - startY;
    tracking = false;
    holdArmed = false;
    if (holding) {
        holding = false;
        // Sliding up by cancelUp before letting go throws the recording away.
        return dy <= -preset.cancelUp ? PadCommand::voiceCancel(longPressSource)
                                      : PadCommand::voiceEnd(longPressSource);
    }
    // A stroke that has already sent a command while moving must not add a tap or pointer move
    // when it ends.
    if (swiped || scrolled)
        return std::nullopt;
    // A motionless press of 0.29 s under the stable preset is too long for a tap (0.28) and too
    // short for a hold (0.30), so it gives nothing.
    const double pressed = sample.time - downTime;
    if (std::hypot(dx, dy) <= tapSlop && pressed >= 0 && pressed <= preset.tapMax)
        return taps.push(maxFingers, sample.time);
    // The pointer moves once per stroke, on release, by the whole distance from the start.
    if (std::fabs(dx) >= cursorMin && std::fabs(dy) < std::fabs(dx))
        return PadCommand::cursor(dx, dy, QStringLiteral("phone-camera-cursor"));
    return std::nullopt;
}

std::optional<PadCommand> PhoneTouchStroke::holdDeadlineReached(double time)
{
    // A timer that fires a millisecond early still counts.
    if (!tracking || !holdArmed || holding || swiped || time - downTime < preset.holdSeconds - 0.001)
        return std::nullopt;
    holding = true;
    holdArmed = false;
    return PadCommand::voiceStart(longPressSource);
}

std::optional<double> PhoneTouchStroke::sequenceDeadline() const
{
    return taps.nextDeadline();
}

std::optional<PadCommand> PhoneTouchStroke::flush(double time)
{
    return taps.flush(time);
}

std::optional<PadCommand> PhoneTouchStroke::horizontalOp(double totalDx, double totalDy, double swipeMin)
{
    // Reaching swipeMin exactly is not enough: with 35 and no vertical travel, -35 gives nothing
    // and -36 wakes the chat.
    if (!std::isfinite(totalDx) || !std::isfinite(totalDy) || !isHorizontal(totalDx, totalDy)
        || std::fabs(totalDx) <= swipeMin)
        return std::nullopt;
    if (totalDx > 0)
        return PadCommand::hideChat(QStringLiteral("phone-camera-swipe-right"));
    return PadCommand::wakeChat(QStringLiteral("phone-camera-swipe-left"));
}

std::optional<double> PhoneTouchStroke::consumeScroll(double stepDy, double &accumulator, double scrollStep)
{
    // A single NaN added here would stay in the sum and block scrolling for the rest of the
    // stroke.
    if (std::isfinite(stepDy))
        accumulator += stepDy;
    if (std::fabs(accumulator) < scrollStep)
        return std::nullopt;
    // The whole sum is sent and no remainder kept: with a step of 8, moves of 5 and 4 give
    // nothing, then 9 times -scrollGain, and counting restarts at 0.
    const double dy = accumulator * -scrollGain;
    accumulator = 0;
    return dy;
}
