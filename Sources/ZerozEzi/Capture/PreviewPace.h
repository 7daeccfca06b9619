#pragma once

// When a preview encoder may start its next picture.
namespace PreviewPace {
// 1 / fps; rates below 2 count as 1.
[[nodiscard]] double interval(double fps);
// Never while busy; otherwise after 80 % of the interval has passed since the last start.
[[nodiscard]] bool shouldEncode(double sinceLastStart, double interval, bool busy);
}
