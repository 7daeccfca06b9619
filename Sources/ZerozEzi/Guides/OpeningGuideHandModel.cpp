/*
 * Computes the drawn hand as plain points. landmarks blends two fixed poses, and transform then
 * places the result in the view with the pinch point as its anchor. Both rely on the same order of
 * points, in which 4 is the thumb tip and 8 the index tip.
 */
#include "Guides/OpeningGuideHandModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace OpeningGuideHandModel {

namespace {
using Pose = std::array<OpeningGuidePoint, 21>;
constexpr Pose open{{{0, 0}, {0.14, 0.16}, {0.30, 0.30}, {0.40, 0.46}, {0.46, 0.60}, {0.16, 0.48}, {0.18, 0.68},
                     {0.19, 0.82}, {0.20, 0.96}, {0.02, 0.50}, {0.02, 0.72}, {0.02, 0.88}, {0.02, 1.04},
                     {-0.12, 0.48}, {-0.14, 0.68}, {-0.15, 0.82}, {-0.16, 0.96}, {-0.26, 0.44}, {-0.30, 0.60},
                     {-0.32, 0.72}, {-0.33, 0.84}}};
// Must keep the order of the open pose, as points are blended by index. Here the tips 4 and 8 are
// about 0.028 apart, against 0.444 when open.
constexpr Pose pinched{{{0, 0}, {0.12, 0.18}, {0.24, 0.38}, {0.26, 0.58}, {0.232, 0.788}, {0.16, 0.48},
                        {0.20, 0.62}, {0.22, 0.70}, {0.208, 0.774}, {0.02, 0.50}, {0.04, 0.64}, {0.06, 0.72},
                        {0.08, 0.78}, {-0.12, 0.48}, {-0.10, 0.62}, {-0.06, 0.70}, {-0.02, 0.76}, {-0.26, 0.44},
                        {-0.24, 0.56}, {-0.18, 0.64}, {-0.12, 0.70}}};
} // namespace

QList<OpeningGuidePoint> landmarks(double pinch)
{
    // clamp would let not-a-number through, so it is tested first.
    const double t = std::isnan(pinch) ? 0.0 : std::clamp(pinch, 0.0, 1.0);
    QList<OpeningGuidePoint> out;
    out.reserve(21);
    for (size_t i = 0; i < open.size(); ++i)
        out.append({open[i].x + (pinched[i].x - open[i].x) * t, open[i].y + (pinched[i].y - open[i].y) * t});
    return out;
}

QList<OpeningGuidePoint> transform(const QList<OpeningGuidePoint> &local, OpeningGuidePoint origin, double scale,
                                   double angleDegrees, bool mirror)
{
    // Index 8 is read below, so fewer than nine points give an empty list.
    if (local.size() < 9)
        return {};
    const OpeningGuidePoint pivot{(local[4].x + local[8].x) / 2, (local[4].y + local[8].y) / 2};
    const double theta = angleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double k = scale * pointsPerUnit;
    QList<OpeningGuidePoint> out;
    out.reserve(local.size());
    for (const auto &p : local) {
        // Mirroring comes before the turn, so the angle keeps its sense for either hand.
        const double dx = mirror ? -(p.x - pivot.x) : p.x - pivot.x;
        const double dy = p.y - pivot.y;
        out.append({origin.x + k * (c * dx - s * dy), origin.y + k * (s * dx + c * dy)});
    }
    return out;
}

// The 90 degrees are taken off because the untransformed hand points towards +y. A centre straight
// along +y gives 90 - 90 = 0, and one along +x gives -90.
double hukouAimDegrees(OpeningGuidePoint pinchAt, OpeningGuidePoint boxCenter)
{
    return std::atan2(boxCenter.y - pinchAt.y, boxCenter.x - pinchAt.x) * 180.0 / std::numbers::pi - 90.0;
}

double tipDistance(double pinch)
{
    const auto l = landmarks(pinch);
    return std::hypot(l[4].x - l[8].x, l[4].y - l[8].y);
}

} // namespace OpeningGuideHandModel
