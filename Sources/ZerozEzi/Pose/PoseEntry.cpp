/*
 * Waits for the preview picture to hold still after the phone enters the camera, then fires once.
 * arm clears the old measurement, noteSample restarts the quiet period when the mark leaves its
 * anchor, and firing disarms, so a further check needs arm again.
 */
#include "Pose/PoseEntry.h"
#include "TouchPad/PhoneModeFollow.h"

#include <cmath>

namespace {

double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

}

bool PoseEntry::arm()
{
    if (m_armed)
        return false;
    m_armed = true;
    m_anchor.reset();
    m_quietSince.reset();
    m_lastSample.reset();
    return true;
}

void PoseEntry::disarm()
{
    *this = PoseEntry();
}

bool PoseEntry::entersCamera(const QString &previous, const QString &current)
{
    if (PhoneModeFollow::showsBoard(current) != false)
        return false;
    return PhoneModeFollow::showsBoard(previous) != false;
}

bool PoseEntry::leavesCamera(const QString &mode)
{
    return PhoneModeFollow::showsBoard(mode) == true;
}

bool PoseEntry::noteSample(double mark, const QDateTime &now)
{
    if (!m_armed)
        return false;
    // Frames arrive faster than the picture can settle; closer samples add nothing.
    if (m_lastSample && secondsBetween(*m_lastSample, now) < minSampleGap)
        return false;
    m_lastSample = now;
    // With an anchor of 100, a mark of 107 stays quiet and 109 becomes the new anchor. Measuring
    // from the anchor, not the last mark, also catches slow drift.
    if (!m_anchor || std::abs(mark - *m_anchor) > moveThreshold) {
        m_anchor = mark;
        m_quietSince = now;
        return false;
    }
    if (!m_quietSince)
        return false;
    if (secondsBetween(*m_quietSince, now) >= stillSeconds) {
        disarm();
        return true;
    }
    return false;
}

bool PoseEntry::retry(int attempt, bool applied)
{
    return !applied && attempt >= 1 && attempt < attemptLimit;
}
