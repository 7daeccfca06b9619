#pragma once
#include <optional>

// The latency figure of a shown frame.
namespace DisplayLag {
// Milliseconds from receiving to publishing, both in seconds on one clock; 0 when the
// receive time is absent, a time is not finite, or the difference is not positive.
// (10.0, 10.25) -> 250.
[[nodiscard]] double milliseconds(std::optional<double> received, double published);
}
