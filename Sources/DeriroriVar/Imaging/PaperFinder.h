#pragma once
#include "Capture/PaperFinderMath.h"

#include <QImage>
#include <QList>
#include <optional>

// The sheet of paper on the desk picture, as four corners (normalised, origin top-left).
// Synchronous; callers run it off the main thread.
namespace PaperFinder {

// Rectangle limits, on a copy cut down to a 960-pixel long edge.
inline constexpr double minConfidence = 0.55;
inline constexpr int maxCandidates = 8;
inline constexpr double minAspect = 0.35; // shorter side over longer side
inline constexpr double maxAspect = 1.0;
inline constexpr double minSize = 0.2; // shorter side over the picture's shorter side
inline constexpr double quadratureToleranceDegrees = 25;

// The best rectangle (PaperFinderMath::bestQuad), else the white-sheet analysis of the
// whole picture. A failure of the rectangle search gives nothing, without the fallback.
[[nodiscard]] std::optional<PaperQuad> detect(const QImage &image);
// Convex four-corner outlines within the limits, most confident first. A candidate's
// confidence is how much of its outline the contour fills times how square its worst
// corner is (1 - deviation / 90). Nothing when the search fails.
[[nodiscard]] std::optional<QList<PaperFinderMath::Candidate>> rectangles(const QImage &image);
// PaperFinderMath::whiteSheetQuad on a copy of at most 240 pixels a side (at least 16).
[[nodiscard]] std::optional<PaperQuad> detectWhiteSheet(const QImage &image);

}
