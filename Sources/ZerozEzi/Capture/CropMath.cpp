/*
 * Converts unit-square boxes to whole pixels and cuts them out. pixelRect clamps the origin first
 * because the room left for the size depends on it, and crop trims the result to the picture,
 * since a rectangle may lie just outside.
 */
#include "Capture/CropMath.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace CropMath {
namespace {

// Origins at or past the far edge, and NaN, pin to 1 so the box is cut to nothing.
double clampOrigin(double value)
{
    if (std::isnan(value) || value >= 1)
        return 1;
    return std::max(value, 0.0);
}

double extent(double side, double room)
{
    // NaN would pass through min and max and reach the int conversion, which is undefined for it.
    // A negative side counts by its magnitude.
    if (std::isnan(side))
        return 0;
    return std::max(std::min(std::abs(side), room), 0.0);
}

int pixels(double share, int size)
{
    return int(std::floor(share * size));
}

}

QRect pixelRect(int imageWidth, int imageHeight, const QRectF &normalized)
{
    if (imageWidth < 1 || imageHeight < 1)
        return {};
    const double x = clampOrigin(normalized.x());
    const double y = clampOrigin(normalized.y());
    const double w = extent(normalized.width(), 1 - x);
    const double h = extent(normalized.height(), 1 - y);
    // On 400 pixels a width of 0.001 floors to 0 and is raised to 1.
    return {pixels(x, imageWidth), pixels(y, imageHeight), std::max(pixels(w, imageWidth), 1),
            std::max(pixels(h, imageHeight), 1)};
}

QRectF expanded(const QRectF &normalized, double fraction)
{
    const double dx = fraction * normalized.width();
    const double dy = fraction * normalized.height();
    const double x = std::max(normalized.x() - dx, 0.0);
    const double y = std::max(normalized.y() - dy, 0.0);
    // At the right edge the growth is cut: x 0.9, width 0.1 by 0.1 gives x 0.89, width 0.11.
    const double w = std::max(std::min(normalized.width() + 2 * dx, 1 - x), 0.0);
    const double h = std::max(std::min(normalized.height() + 2 * dy, 1 - y), 0.0);
    return {x, y, w, h};
}

QRect centerToPreview(int stillW, int stillH, int previewW, int previewH)
{
    const QRect whole(0, 0, stillW, stillH);
    if (stillW < 2 || stillH < 2 || previewW < 1 || previewH < 1)
        return whole;
    const double still = double(stillW) / stillH;
    const double preview = double(previewW) / previewH;
    if (std::abs(still - preview) / preview <= 0.04)
        return whole;
    // A wider still loses its sides: 4000 x 2000 for a square preview gives (1000, 0, 2000, 2000).
    if (still > preview) {
        const double width = preview * stillH;
        return {int(std::floor((stillW - width) * 0.5)), 0, std::max(int(std::floor(width)), 1), stillH};
    }
    const double height = stillW / preview;
    return {0, int(std::floor((stillH - height) * 0.5)), stillW, std::max(int(std::floor(height)), 1)};
}

QImage crop(const QImage &image, const QRect &pixels)
{
    const QRect inside = pixels.intersected(image.rect());
    // Needed before copy(), which returns the whole image for a null rectangle and pads areas
    // outside the picture.
    if (inside.isEmpty())
        return {};
    return image.copy(inside);
}

QImage crop(const QImage &image, const QRectF &normalized)
{
    return crop(image, pixelRect(image.width(), image.height(), normalized));
}

}
