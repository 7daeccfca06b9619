#pragma once
#include <optional>

// Notices that the computer slept between two ticks of a periodic timer by a gap in wall-clock
// time, and keeps a grace window after each wake. Times are seconds since 1970.
struct WakeGapClock {
    // The desk's wake monitor uses (2, 3, 60): a 7 s gap is a wake.
    double loopSleep; // period of the ticking timer
    double gapFactor; // how many periods make a gap
    double grace;     // clamped to 45…90 only at construction
    std::optional<double> lastWall;
    double graceUntil = 0;
    int resumeCount = 0;

    WakeGapClock(double loopSleep, double gapFactor, double grace);
    bool operator==(const WakeGapClock &) const = default;

    // The greater of loopSleep × gapFactor and loopSleep + 5.
    [[nodiscard]] double gapThreshold() const;
    // True when the gap since the previous tick reached the threshold; the first tick and a
    // clock that went backwards never report a wake.
    bool noteTick(double now);
    [[nodiscard]] bool inGrace(double now) const { return now < graceUntil; }
};
