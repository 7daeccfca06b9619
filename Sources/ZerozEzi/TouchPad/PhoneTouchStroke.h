#pragma once
#include "TouchPad/PadCommand.h"
#include "TouchPad/PadPreset.h"
#include "TouchPad/PhoneTapSequence.h"

#include <QList>
#include <optional>

struct PhoneTouchSample;

// The phone's half of the touch pad: turns the pad's touch samples into commands under a
// preset. Horizontal swipes open or close the chat, vertical drags scroll, short horizontal
// drags move the pointer, a press held still starts push-to-talk, short taps become patterns.
// The phone arms one timer for downTime + preset.holdSeconds (holdDeadlineReached) and one for
// sequenceDeadline (flush), and sends every returned command at once.
struct PhoneTouchStroke {
    PadPreset preset;
    double startX = 0;
    double startY = 0;
    double lastY = 0;
    double accumulator = 0; // vertical travel not yet sent as a scroll
    bool tracking = false;
    bool swiped = false;
    bool scrolled = false;
    bool holding = false;
    bool holdArmed = false;
    double downTime = 0;
    int maxFingers = 1;
    PhoneTapSequence taps;

    static constexpr double swipeMin = 35;
    static constexpr double axisRatio = 0.75; // horizontal when 0.75 * |dy| < |dx|
    static constexpr double scrollStep = 8;
    static constexpr double scrollGain = 1.5; // scroll dy = travel * -1.5
    static constexpr double holdSeconds = 0.3;
    static constexpr double cancelUp = 50;
    static constexpr double cursorMin = 16; // least horizontal travel of a pointer move
    static constexpr double holdSlop = 24;  // travel beyond which a hold can no longer start
    static constexpr double tapSlop = 16;
    static constexpr double tapMax = 0.28;
    static constexpr double seqGap = 0.7;

    explicit PhoneTouchStroke(const PadPreset &preset = PadPreset::stable());

    bool operator==(const PhoneTouchStroke &) const = default;

    // Takes effect from the next sample, also in the middle of a stroke.
    void apply(const PadPreset &newPreset);
    // Zero or one command to send now.
    [[nodiscard]] QList<PadCommand> step(const PhoneTouchSample &sample);
    // The hold timer fired: starts push-to-talk when the press is still armed for it.
    [[nodiscard]] std::optional<PadCommand> holdDeadlineReached(double time);
    [[nodiscard]] std::optional<double> sequenceDeadline() const;
    [[nodiscard]] std::optional<PadCommand> flush(double time);

    // Travel (-60, 2) with swipeMin 35 -> wake_chat (swipe left); right -> hide_chat.
    [[nodiscard]] static std::optional<PadCommand> horizontalOp(double totalDx, double totalDy, double swipeMin);
    // Adds a vertical step; once the travel reaches scrollStep, gives the scroll dy and empties it.
    [[nodiscard]] static std::optional<double> consumeScroll(double stepDy, double &accumulator, double scrollStep);

private:
    std::optional<PadCommand> move(const PhoneTouchSample &sample);
    std::optional<PadCommand> release(const PhoneTouchSample &sample);
};
