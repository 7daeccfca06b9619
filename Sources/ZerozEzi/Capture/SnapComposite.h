#pragma once
#include <QRectF>
#include <QSizeF>

// A view's frame inside its content, in pixels of a snapshot of that content.
namespace SnapComposite {
// The frame is in content points with y upward; the result has y downward, widened to whole
// pixels (origin down, far edges up). Zero rectangle for a non-positive or NaN size.
// (10, 20, 100, 50) in 400 x 300 shot at 800 x 600 -> (20, 460, 200, 100).
[[nodiscard]] QRectF pixelRect(const QRectF &viewInContent, const QSizeF &contentSize, const QSizeF &imagePixels);
}
