#pragma once
#include <QPointF>
#include <QRectF>
#include <optional>

// Mouse positions over the shown picture as normalised points and boxes. image is the view
// rectangle the picture is drawn in; view coordinates have a top-left origin.
namespace MouseBox {
// The box between drag start and current point, clipped to the picture; the same for a drag in
// any direction. None when the picture is not more than 1 point wide and tall.
[[nodiscard]] std::optional<QRectF> normalized(QPointF from, QPointF to, const QRectF &image);
[[nodiscard]] bool bigEnough(const QRectF &box); // both sides above 0.03
[[nodiscard]] std::optional<QPointF> unitPoint(QPointF point, const QRectF &image);
}
