#pragma once
#include <QPointF>
#include <optional>

// The raw camera picture as the desk preview shows it.
namespace DeskGeometry {
// Clamped, turned clockwise by whole quarter turns, then flipped in preview coordinates.
// (0.2, 0.1) turned 90 -> (0.9, 0.2).
[[nodiscard]] QPointF mapRawToPreview(double x, double y, int rotation, bool flipV, bool flipH);
// The turn to use: 0, 90, 180 and 270 as given; absent or anything else (360 too) -> 180.
[[nodiscard]] int rotation(std::optional<int> degrees);
}
