/*
 * Ticks are compared pairwise: a wide enough gap counts a resume and restarts the grace window.
 */
#include "WakeGapClock.h"

#include <algorithm>

WakeGapClock::WakeGapClock(double loopSleep, double gapFactor, double grace)
    : loopSleep(loopSleep)
    , gapFactor(gapFactor)
    , grace(std::clamp(grace, 45.0, 90.0))
{
}

double WakeGapClock::gapThreshold() const
{
    // With (2, 3, 60): max(6, 7) = 7 s.
    return std::max(loopSleep * gapFactor, loopSleep + 5);
}

bool WakeGapClock::noteTick(double now)
{
    const bool woke = lastWall && now - *lastWall >= gapThreshold();
    if (woke) {
        ++resumeCount;
        graceUntil = now + grace;
    }
    lastWall = now;
    return woke;
}
