#pragma once
#include "Capture/PaperQuad.h"

#include <QByteArrayView>
#include <QList>
#include <optional>

// Picks the sheet among the rectangle detector's candidates and, when it finds none, looks
// for a white sheet or a block of dark text in a small RGBA rendering of the frame.
namespace PaperFinderMath {
inline constexpr double minNormalizedArea = 0.12;
inline constexpr double maxNormalizedArea = 0.98;

struct Candidate {
    NormPoint tl;
    NormPoint tr;
    NormPoint br;
    NormPoint bl;
    double confidence = 0;
    bool operator==(const Candidate &) const = default;
};

// Into 0 ..= 1; a value that is not finite comes back unchanged.
[[nodiscard]] double clampUnit(double value);
// Into 0.5 ..= 0.92; not finite -> 0.5.
[[nodiscard]] double liveConfidence(double confidence);
[[nodiscard]] bool areaInBand(double area); // 0.12 ..= 0.98
// The valid candidate in the area band with the greatest area x confidence; the first wins ties.
[[nodiscard]] std::optional<PaperQuad> bestQuad(const QList<Candidate> &candidates);
// Otsu's split of values clamped into 0 ..= 255, held within 120 ..= 200; 128 without a split.
[[nodiscard]] int otsuThreshold(const QList<int> &values);
// Pixels of 4 bytes (r, g, b, a), rows top first; both sides above 15.
[[nodiscard]] std::optional<PaperQuad> whiteSheetQuad(QByteArrayView rgba, int width, int height);
}
