#pragma once
#include <optional>

// Whether the phone link drops a stale video stream.
namespace LinkRecovery {
inline constexpr double videoFreshLimit = 2.0;
// Absent, negative or at least 2 s without a frame: the stream is stale.
[[nodiscard]] bool dropVideo(std::optional<double> secondsSinceVideo);
}
