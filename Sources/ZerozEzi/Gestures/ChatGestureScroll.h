#pragma once

// Scroll offsets of the chat transcript as shares of its scrollable length (span = content
// minus visible length): 0 at the top, 1 at the bottom.
namespace ChatGestureScroll {
// 0 for a span of 1 or less or a non-finite input; else originY / span within 0...1.
[[nodiscard]] double fraction(double originY, double span);
// current + delta within 0...1; a non-finite input counts as 0.
[[nodiscard]] double nextFraction(double current, double delta);
// span * fraction within 0...span; a negative or non-finite fraction counts as 0.
[[nodiscard]] double originY(double fraction, double span);
}
