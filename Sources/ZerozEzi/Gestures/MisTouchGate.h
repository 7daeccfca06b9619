#pragma once

// The legacy pinch-box path's fixed thresholds against accidental touches.
namespace MisTouchGate {
inline constexpr double speedThreshold = 420; // index-tip px/s of a 1920-wide picture: a fast swipe
inline constexpr double referenceLongEdge = 1920;
inline constexpr double extensionMinimum = 1.05;
inline constexpr double pinchEnter = 0.42;
inline constexpr double pinchExit = 0.45;
inline constexpr double clearOpen = 0.55;
inline constexpr double armConfidence = 0.25;
inline constexpr double fistHold = 0.18;
inline constexpr double cooldown = 0.45;
inline constexpr double releaseHold = 0.12;
inline constexpr double armedMinBeforeCommit = 0.1;
inline constexpr double commitMinWidth = 0.03;
inline constexpr double commitMinHeight = 0.03;
inline constexpr double lostPauseTimeout = 10;
inline constexpr double pinchGapCancel = 0.8;
// Normalised distance per dt seconds as px/s of the reference width; 0 unless
// 0.001 < dt < 0.5 and distance >= 0. (0.1, 0.1) -> 1920.
[[nodiscard]] double tipSpeed(double distance, double dt);
}
