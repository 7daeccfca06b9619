/*
 * Repairs a raw dragged rectangle in a fixed order: size check, widening, shifting, cutting.
 * Widening must come before shifting because it can push an edge outside the picture.
 */
#include "Gestures/BoxShape.h"

#include <algorithm>
#include <cmath>

namespace BoxShape {

std::optional<QRectF> normalize(const QRectF &raw)
{
    const double w = std::abs(raw.width());
    const double h = std::abs(raw.height());
    if (!(std::max(w, h) >= minLong))
        return std::nullopt;
    // Width and height may be negative when the drag ran left or up; the smaller corner becomes
    // the origin.
    double x0 = std::min(raw.x(), raw.x() + raw.width());
    double x1 = x0 + w;
    double y0 = std::min(raw.y(), raw.y() + raw.height());
    double y1 = y0 + h;
    if (x1 - x0 < minThickW) {
        const double middle = (x0 + x1) / 2;
        x0 = middle - minThickW / 2;
        x1 = middle + minThickW / 2;
    }
    // Height 0.01 at y 0 becomes -0.01 to 0.02, which the shift below turns into 0 to 0.03.
    if (y1 - y0 < minThickH) {
        const double middle = (y0 + y1) / 2;
        y0 = middle - minThickH / 2;
        y1 = middle + minThickH / 2;
    }
    if (x0 < 0) {
        x1 -= x0;
        x0 = 0;
    }
    if (y0 < 0) {
        y1 -= y0;
        y0 = 0;
    }
    // x 0.95 with width 0.2 ends at 1.15, so the box moves left to 0.8.
    if (x1 > 1) {
        x0 -= x1 - 1;
        x1 = 1;
    }
    if (y1 > 1) {
        y0 -= y1 - 1;
        y1 = 1;
    }
    // A box larger than the picture is cut at the left or top.
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    return QRectF(x0, y0, std::max(x1 - x0, minThickW), std::max(y1 - y0, minThickH));
}

double pad(double side)
{
    // Side 0.02 gives 0.006, 0.2 gives 0.03 and 0.5 gives 0.04.
    return std::clamp(side * padShare, padMin, padMax);
}

QRectF padded(const QRectF &box)
{
    const double px = pad(box.width());
    const double py = pad(box.height());
    const double x0 = std::max(box.left() - px, 0.0);
    const double y0 = std::max(box.top() - py, 0.0);
    const double x1 = std::min(box.right() + px, 1.0);
    const double y1 = std::min(box.bottom() + py, 1.0);
    return {x0, y0, std::max(x1 - x0, 0.01), std::max(y1 - y0, 0.01)};
}

}
