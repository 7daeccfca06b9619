/*
 * Maps view points into the picture's unit square and spans boxes between two of them; both ends
 * go through unitPoint, so its refusal of a tiny picture holds for boxes too.
 */
#include "Gestures/MouseBox.h"

#include "Capture/UnitSpace.h"

#include <algorithm>
#include <cmath>

namespace MouseBox {

std::optional<QPointF> unitPoint(QPointF point, const QRectF &image)
{
    // Written as a negation so that a NaN size is refused as well.
    if (!(image.width() > 1 && image.height() > 1))
        return std::nullopt;
    // In a picture 400 wide starting at 100, x 300 becomes 0.5.
    return QPointF(UnitSpace::clampUnit((point.x() - image.left()) / image.width()),
                   UnitSpace::clampUnit((point.y() - image.top()) / image.height()));
}

std::optional<QRectF> normalized(QPointF from, QPointF to, const QRectF &image)
{
    const auto a = unitPoint(from, image);
    const auto b = unitPoint(to, image);
    if (!a || !b)
        return std::nullopt;
    return QRectF(std::min(a->x(), b->x()), std::min(a->y(), b->y()), std::abs(a->x() - b->x()),
                  std::abs(a->y() - b->y()));
}

bool bigEnough(const QRectF &box)
{
    return box.width() > 0.03 && box.height() > 0.03;
}

}
