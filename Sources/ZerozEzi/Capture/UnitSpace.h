#pragma once
#include <QPointF>

// Normalised picture space: 0 to 1 on both axes, origin top-left, y downward; turns act
// clockwise as the viewer sees the picture.
namespace UnitSpace {
// Into [0, 1]; NaN -> 0.
[[nodiscard]] double clampUnit(double value);
// Any whole degrees into 0..359: -90 -> 270, 450 -> 90.
[[nodiscard]] int reducedDegrees(int degrees);
// Whole quarter turns of a turn, rounded down: 45 -> 0, 135 -> 1, -90 -> 3.
[[nodiscard]] int quarterTurns(int degrees);
// A raw point into the shown picture: clamped, turned, then flipped in the turned frame.
// One quarter turn maps (x, y) to (1 - y, x).
[[nodiscard]] QPointF mapped(QPointF raw, int rotation, bool flipV, bool flipH);
}
