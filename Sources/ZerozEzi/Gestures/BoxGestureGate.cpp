/*
 * Admits or refuses each commit from the caller's clock. Early refusals change no stored time, so
 * hammering during a pause or gap does not lengthen it.
 */
#include "Gestures/BoxGestureGate.h"

#include <cmath>

BoxGestureGate::Decision BoxGestureGate::allow(double now)
{
    if (m_pausedUntil && now < *m_pausedUntil)
        return Decision::paused(int(std::ceil(*m_pausedUntil - now)));
    if (m_lastCostly && now - *m_lastCostly < costlyGap)
        return Decision::tooSoon();
    m_recent.removeIf([&](double t) { return now - t > breakerWindow; });
    m_recent.append(now);
    m_lastCostly = now;
    // Commits at 0, 5 and 10 pass; one at 15 is the fourth and pauses until 75.
    if (m_recent.size() > breakerMax) {
        m_pausedUntil = now + breakerPause;
        m_recent.clear();
        return Decision::paused(int(breakerPause));
    }
    return Decision::allow();
}

void BoxGestureGate::reset()
{
    m_lastCostly.reset();
    m_pausedUntil.reset();
    m_recent.clear();
}
