#pragma once
#include "Capture/PaperQuad.h"

#include <QList>
#include <QRectF>
#include <optional>

// Fixed outlines and the pacing of the session core's live paper tracking.
namespace PaperHints {
inline constexpr double sampleInset = 0.04;
inline constexpr double autoUnionExpand = 0.08;
inline constexpr double sampleConfidence = 1.0;
inline constexpr double autoUnionConfidence = 0.45;
inline constexpr double liveDetectConfidenceMin = 0.5;
inline constexpr double liveDetectConfidenceMax = 0.92;
inline constexpr double liveDetectMinInterval = 0.35; // seconds between detections
inline constexpr double liveDetectHold = 1.0;         // seconds a live outline is kept

[[nodiscard]] PaperQuad sampleQuad();
// The outline was found in the picture (confidence 0.5 ..= 0.92).
[[nodiscard]] bool isLiveDetect(const PaperQuad &quad);
// The union of the boxes grown by expand times its size on every side, clamped to the
// picture, confidence 0.45. (0.4, 0.4, 0.2, 0.1) by 0.08 -> (0.384, 0.392, 0.232, 0.116).
[[nodiscard]] std::optional<PaperQuad> unionExpanded(const QList<QRectF> &boxes, double expand);
}
