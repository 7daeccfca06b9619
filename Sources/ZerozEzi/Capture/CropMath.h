#pragma once
#include <QRect>
#include <QRectF>

class QImage;

// Normalised boxes to pixel rectangles of a picture, and the preview-shaped part of a still.
namespace CropMath {
// Always at least 1 x 1 pixel, even for an empty box; zero rectangle for a picture under 1 pixel.
// (0.25, 0.5, 0.5, 0.5) on 400 x 200 -> (100, 100, 200, 100). A box at x = 1 gives a column at W.
[[nodiscard]] QRect pixelRect(int imageWidth, int imageHeight, const QRectF &normalized);
// Grown by fraction of its size on each side, kept inside the unit square; a box held at the
// left or top edge grows the whole 2 x margin to the right or downward.
// (0.02, 0.4, 0.5, 0.2) by 0.1 -> (0, 0.38, 0.6, 0.24).
[[nodiscard]] QRectF expanded(const QRectF &normalized, double fraction);
// The centred part of the still with the preview's aspect; the whole still when the aspects
// differ by at most 4 %. 4000 x 3000 for 1920 x 1080 -> (0, 375, 4000, 2250).
[[nodiscard]] QRect centerToPreview(int stillW, int stillH, int previewW, int previewH);
// The part of the picture a pixel rectangle covers; a null image when none of it is inside.
[[nodiscard]] QImage crop(const QImage &image, const QRect &pixels);
// The question box cut from the picture (pixelRect, then crop).
[[nodiscard]] QImage crop(const QImage &image, const QRectF &normalized);
}
