#pragma once
#include <QString>

// The short animation over the desk on first use: companion card, drawn pinch, fade.
namespace OpeningGuideTiming {
inline constexpr double companionMs = 2400;
inline constexpr double frameMs = 5600;
inline constexpr double fadeMs = 700;
inline constexpr double totalMs = companionMs + frameMs + fadeMs; // 8700
inline constexpr double totalSeconds = 8.7;
// "companion", "frame", "fade" or "done" (also for a value that is not a number).
[[nodiscard]] QString phaseName(double elapsedMs);
}
