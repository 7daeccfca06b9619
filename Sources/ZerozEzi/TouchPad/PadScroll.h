#pragma once

// A pad scroll as a share of one page.
namespace PadScroll {
inline constexpr double pointsPerPage = 640;
// 320 -> 0.5; a non-finite scroll -> 0.
[[nodiscard]] double fraction(double dy);
}
