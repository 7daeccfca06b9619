#pragma once

// Reading angles from a text line's corners, degrees clockwise from +x in [0, 360).
namespace CameraPoseOCRMath {
struct Point { double x = 0; double y = 0; };
// Direction from the top-left to the top-right corner: (0,0)->(0,1) is 90.
[[nodiscard]] double angleFromQuad(Point tl, Point tr);
// A box taller than 1.25 widths reads as vertical text (90), else 0.
[[nodiscard]] double angleFromAxisAligned(double width, double height);
// The corners when they lie more than 0.005 apart, else the box's shape.
[[nodiscard]] double readingAngleDegrees(Point tl, Point tr, double width, double height);
}
