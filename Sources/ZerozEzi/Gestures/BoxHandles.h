#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>

// Where a pointer grabs a drawn box: inside (move) or one of eight handles named by compass
// direction, north being the top edge.
enum class BoxHandle { Body, NW, NE, SW, SE, N, E, S, W };

// The grab handles of a question box and how dragging them changes it. Boxes and pointer
// positions are normalised; image is the view rectangle the picture is drawn in.
namespace BoxHandles {
[[nodiscard]] QString toString(BoxHandle handle); // "body", "nw", "ne", "sw", "se", "n", "e", "s", "w"
[[nodiscard]] std::optional<BoxHandle> fromString(const QString &raw);

inline constexpr double radius = 6;                // drawn handle radius, view points
inline constexpr double hitPad = 3;                // extra reach around a handle
inline constexpr double hitReach = radius + hitPad; // 9 points
inline constexpr double minSide = 0.031;           // smallest side of a resized box

using Anchor = std::pair<BoxHandle, QPointF>;
// Clockwise from the top-left corner: nw, n, ne, e, se, s, sw, w.
[[nodiscard]] QList<Anchor> anchors(const QRectF &box);
// The nearest handle within hitReach view points (the earlier in anchor order on a tie), else
// body when the pointer is inside the box (edges included), else none.
[[nodiscard]] std::optional<BoxHandle> hit(QPointF point, const QRectF &box, const QRectF &image);
// The same size, shifted by (dx, dy) and kept inside the picture.
[[nodiscard]] QRectF moved(const QRectF &box, double dx, double dy);
// Only the edges the handle owns follow the pointer; no side gets shorter than minSide.
[[nodiscard]] QRectF resized(const QRectF &box, BoxHandle handle, QPointF to);
}
