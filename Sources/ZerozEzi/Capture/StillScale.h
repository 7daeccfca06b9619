#pragma once
#include <QSize>

// A still's pixel size with its long edge capped.
namespace StillScale {
// (0, 0) for a side below 1; unchanged when cap <= 0 or cap >= the long side; otherwise
// scaled, rounded half away from zero, each side at least 1. (4032, 3024, 2560) -> (2560, 1920).
[[nodiscard]] QSize pixelSize(int width, int height, int cap);
}
