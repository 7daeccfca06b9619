#pragma once

// When the desk closes its phone-board window because the phone or its picture went away.
// Durations and thresholds in seconds; reaching the threshold exactly counts.
namespace PhoneBoardExitPolicy {
[[nodiscard]] bool shouldExitOnPeerDrop(bool boardActive, double missDuration, bool linkUp, double threshold);
[[nodiscard]] bool shouldExitOnBoardStreamDrop(bool boardActive, bool streamWasLive, double downDuration,
                                               double threshold);
}
