#pragma once

// What the desk does with the opening guide now.
enum class OpeningGuideCue { Play, Wait, Skip };

// When the opening guide plays, waits or is skipped, and when a play counts as done.
namespace OpeningGuidePolicy {
inline constexpr int autoplayDelayMs = 800;
[[nodiscard]] OpeningGuideCue cue(bool flagNeeded, bool setupGuideVisible, bool settingsVisible);
[[nodiscard]] bool mayStart(bool force, bool flagNeeded);
// Only a play that ran to its end marks the guide done.
[[nodiscard]] bool shouldPersist(double elapsedMs);
[[nodiscard]] bool entryDemoMayStart(bool filmVisible, bool filmStillNeeded);
}
