#pragma once
#include <QList>

// A point of the drawn hand: hand units, or view points once transformed.
struct OpeningGuidePoint {
    double x = 0;
    double y = 0;
    bool operator==(const OpeningGuidePoint &) const = default;
};

// The drawn hand: 21 landmarks in hand units (wrist at the origin, fingers towards +y).
namespace OpeningGuideHandModel {
inline constexpr double pointsPerUnit = 92;
// Between the open (0) and pinched (1) pose; the amount is clamped, not-a-number reads 0.
[[nodiscard]] QList<OpeningGuidePoint> landmarks(double pinch);
// Moves the pinch point (between thumb and index tips) onto origin, scaled and turned.
[[nodiscard]] QList<OpeningGuidePoint> transform(const QList<OpeningGuidePoint> &local, OpeningGuidePoint origin,
                                                 double scale, double angleDegrees, bool mirror);
// The angle at which the hand's web faces the frame's centre.
[[nodiscard]] double hukouAimDegrees(OpeningGuidePoint pinchAt, OpeningGuidePoint boxCenter);
[[nodiscard]] double tipDistance(double pinch);
}
