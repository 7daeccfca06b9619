#pragma once
#include "Gestures/Hand21.h"
#include "Gestures/OneEuroFilter.h"

#include <QList>
#include <QString>
#include <optional>

// The dot drawn at a pointing index fingertip, normalised to the picture.
struct LaserPoint {
    double x = 0;     // smoothed
    double y = 0;
    double rawX = 0;  // as detected
    double rawY = 0;
    bool active = false;
    double confidence = 0; // of the index tip joint
    double timestamp = 0;  // seconds, as passed to update
    bool operator==(const LaserPoint &) const = default;
};

// One dot of the fading trail; alpha 1 for the newest towards 0 for the oldest.
struct LaserTrailSample {
    double x = 0;
    double y = 0;
    double alpha = 0;
    bool operator==(const LaserTrailSample &) const = default;
};

// Follows the first pointing hand's index tip through a One-Euro filter per axis and keeps
// the recent smoothed positions as a trail. Main thread only.
class LaserPointer {
public:
    // What the session core builds it with.
    static constexpr double defaultFcMin = 1.0;
    static constexpr double defaultBeta = 0.007;
    static constexpr double defaultFcD = 1.0;
    static constexpr double defaultTrailDuration = 0.12;
    static constexpr int defaultGlowRadius = 24;
    // The pointer colour.
    static constexpr int colorRed255 = 0;
    static constexpr int colorGreen255 = 245;
    static constexpr int colorBlue255 = 212;
    static constexpr double colorRed = colorRed255 / 255.0;
    static constexpr double colorGreen = colorGreen255 / 255.0;
    static constexpr double colorBlue = colorBlue255 / 255.0;
    static const QString colorHex; // "#00F5D4"

    LaserPointer(double fcMin = defaultFcMin, double beta = defaultBeta, double fcD = defaultFcD,
                 double trailDuration = defaultTrailDuration, int glowRadius = defaultGlowRadius);

    // The point of the first tracked, pointing, extended hand in list order; none without one.
    std::optional<LaserPoint> update(const QList<Hand21> &hands, double now);
    // Trail nodes no older than trailDuration, oldest first. Alpha is bounded below only.
    [[nodiscard]] QList<LaserTrailSample> trail(double now) const;
    void reset();

    double trailDuration = defaultTrailDuration;
    int glowRadius = defaultGlowRadius; // for the view

    [[nodiscard]] const std::optional<LaserPoint> &current() const { return m_current; }
    [[nodiscard]] bool isActive() const { return m_active; }

private:
    struct TrailNode {
        double x = 0;
        double y = 0;
        double timestamp = 0;
    };
    void dropOldNodes(double now);

    OneEuroFilter2D m_filter;
    QList<TrailNode> m_trails;
    std::optional<LaserPoint> m_current;
    bool m_active = false;
};
