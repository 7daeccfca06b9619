#pragma once
#include <QString>
#include <optional>

// One touch event of the phone's pad: screen points with y growing downward, seconds on one
// monotonic clock.
struct PhoneTouchSample {
    enum class Phase { Down, Move, Up, Cancel };

    Phase phase = Phase::Down;
    double x = 0;
    double y = 0;
    double time = 0;
    int fingers = 1;

    PhoneTouchSample() = default;
    // Fewer than one finger counts as one.
    PhoneTouchSample(Phase phase, double x, double y, double time, int fingers = 1);

    bool operator==(const PhoneTouchSample &) const = default;

    [[nodiscard]] static QString toString(Phase phase); // "down", "move", "up", "cancel"
    [[nodiscard]] static std::optional<Phase> fromString(const QString &raw);
};
