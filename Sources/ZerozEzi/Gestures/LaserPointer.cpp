/*
 * Follows the index tip of a pointing hand, smooths it and keeps a trail that fades with age.
 * update adds a node for each picture with a pointing hand, and trail turns the nodes into samples
 * without changing them. All times must come from the same clock.
 */
#include "LaserPointer.h"

#include <algorithm>

const QString LaserPointer::colorHex = QStringLiteral("#00F5D4");

LaserPointer::LaserPointer(double fcMin, double beta, double fcD, double trailDuration, int glowRadius)
    : trailDuration(trailDuration), glowRadius(glowRadius), m_filter(fcMin, beta, fcD)
{
}

std::optional<LaserPoint> LaserPointer::update(const QList<Hand21> &hands, double now)
{
    // With several pointing hands, the first in the list wins.
    const auto pointing = std::find_if(hands.cbegin(), hands.cend(), [](const Hand21 &hand) {
        return hand.tracked() && hand.isPointing() && hand.extensionOK();
    });
    const auto tip = pointing != hands.cend() ? pointing->joint(VisionJointName::IndexTip) : std::nullopt;
    if (!tip) {
        m_active = false;
        m_current.reset();
        // The next point after a gap starts from the raw fingertip; the trail fades by age.
        m_filter.reset();
        dropOldNodes(now);
        return std::nullopt;
    }
    const QPointF smoothed = m_filter.filter(tip->x, tip->y, now);
    const LaserPoint point{smoothed.x(), smoothed.y(), tip->x, tip->y, true, tip->confidence, now};
    m_active = true;
    m_current = point;
    m_trails.append({smoothed.x(), smoothed.y(), now});
    dropOldNodes(now);
    return point;
}

void LaserPointer::dropOldNodes(double now)
{
    m_trails.removeIf([&](const TrailNode &node) { return now - node.timestamp > trailDuration; });
}

QList<LaserTrailSample> LaserPointer::trail(double now) const
{
    // Also keeps the division by trailDuration below from meeting zero.
    if (!(trailDuration > 0))
        return {};
    QList<LaserTrailSample> samples;
    for (const TrailNode &node : m_trails) {
        const double age = now - node.timestamp;
        if (age > trailDuration)
            continue;
        // With a duration of 0.5, a node aged 0.2 gets 0.6.
        samples.append({node.x, node.y, std::max(0.0, 1 - age / trailDuration)});
    }
    return samples;
}

// Removes the trail at once, whereas a lost fingertip in update lets it fade.
void LaserPointer::reset()
{
    m_filter.reset();
    m_trails.clear();
    m_current.reset();
    m_active = false;
}
