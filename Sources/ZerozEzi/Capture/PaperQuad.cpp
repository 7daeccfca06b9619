/*
 * Builds four-corner outlines and measures them by the shoelace sum over tl, tr, br, bl. The sign
 * depends on the winding, so callers here take the magnitude.
 */
#include "Capture/PaperQuad.h"

#include <algorithm>
#include <cmath>

namespace {

// Twice the signed area of tl, tr, br, bl.
double shoelace(const PaperQuad &q)
{
    const NormPoint p[4] = {q.tl, q.tr, q.br, q.bl};
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const NormPoint &a = p[i];
        const NormPoint &b = p[(i + 1) % 4];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

}

PaperQuad PaperQuad::axisAligned(double inset)
{
    const double d = inset;
    return {{d, d}, {1 - d, d}, {1 - d, 1 - d}, {d, 1 - d}, 1.0};
}

PaperQuad PaperQuad::fromCGRect(const QRectF &rect)
{
    const QRectF r = rect.normalized();
    // QRectF's right and bottom are the true edges, so nothing is added to them.
    return {{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}, 1.0};
}

bool PaperQuad::isValid() const
{
    const NormPoint p[4] = {tl, tr, br, bl};
    for (const auto &c : p) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return false;
    }
    if (!std::isfinite(confidence))
        return false;
    // Corners in a crossing order can cancel out: (0, 0), (1, 1), (1, 0), (0, 1) sums to 0 and is
    // refused despite its full-size bounding box.
    if (!(std::abs(shoelace(*this)) > 0.0001))
        return false;
    const auto [minX, maxX] = std::minmax({tl.x, tr.x, br.x, bl.x});
    const auto [minY, maxY] = std::minmax({tl.y, tr.y, br.y, bl.y});
    return (maxX - minX) * (maxY - minY) > 0.0001;
}

double PaperQuad::normalizedArea() const
{
    const double area = std::abs(shoelace(*this)) / 2;
    return std::isfinite(area) ? area : 0;
}
