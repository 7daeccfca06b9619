#pragma once
#include <QString>

// Pan and zoom of the page shown over the desk, as gestures drive it; zoom stays within
// 0.5...3 like the picture viewer's.
namespace OverlayViewport {
inline constexpr double panLimit = 2000; // page pixels, either direction

// Not finite -> 0, then within -2000...2000.
[[nodiscard]] double clampedPan(double pan);
// (1990, 50) -> 2000; a non-finite delta leaves the (clamped) offset.
[[nodiscard]] double shiftedPan(double current, double delta);
// (1, 2) -> 2, (2, 2) -> 3; a factor that is not a finite positive number zooms in by 0.25.
[[nodiscard]] double scaledZoom(double current, double factor);
// A script that moves and scales the page body about its top-left corner.
[[nodiscard]] QString pageScript(double zoom, double panX, double panY);
}
