/*
 * Scales a view's frame from content points to snapshot pixels, turns its y axis over and widens
 * it to whole pixels.
 */
#include "Capture/SnapComposite.h"

#include <cmath>

namespace SnapComposite {

QRectF pixelRect(const QRectF &viewInContent, const QSizeF &contentSize, const QSizeF &imagePixels)
{
    // "> 0" is false for NaN as well.
    if (!(contentSize.width() > 0 && contentSize.height() > 0 && imagePixels.width() > 0 && imagePixels.height() > 0))
        return {};
    const double sx = imagePixels.width() / contentSize.width();
    const double sy = imagePixels.height() / contentSize.height();
    const QRectF view = viewInContent.normalized();
    const double left = sx * view.left();
    // The upper edge is the larger y in content space: (300 - 70) * 2 = 460.
    const double top = sy * (contentSize.height() - view.bottom());
    const double right = left + sx * view.width();
    const double bottom = top + sy * view.height();
    const double x = std::floor(left);
    const double y = std::floor(top);
    // Sizes are measured from the floored origin; ceiling the bare width could miss a partly
    // covered last pixel.
    return {x, y, std::ceil(right) - x, std::ceil(bottom) - y};
}

}
