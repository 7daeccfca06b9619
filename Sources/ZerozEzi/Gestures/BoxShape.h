#pragma once
#include <QRectF>
#include <optional>

// A raw corner-to-corner rectangle made into a valid question box, and the padding a box gets
// before it is cropped. Normalised units throughout.
namespace BoxShape {
inline constexpr double minLong = 0.06;   // the longer side of a raw box must reach this
inline constexpr double minThickW = 0.04; // smallest box width
inline constexpr double minThickH = 0.03; // smallest box height
inline constexpr double padMin = 0.006;
inline constexpr double padMax = 0.04;
inline constexpr double padShare = 0.15;

// Any corner order, possibly partly outside. None when both sides are under minLong; a thin
// box is widened about its middle, then the box is shifted into the picture.
// (0.06 x 0.01) -> height 0.03 on the same middle; x = -0.05, width 0.2 -> x = 0, width 0.2.
[[nodiscard]] std::optional<QRectF> normalize(const QRectF &raw);
// 15 % of the side, between 0.006 and 0.04.
[[nodiscard]] double pad(double side);
// Padded on every side, never past the picture's edges, at least 0.01 on each side.
[[nodiscard]] QRectF padded(const QRectF &box);
}
