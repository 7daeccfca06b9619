#pragma once
#include <QRectF>

// A point in normalised picture coordinates (0 to 1, origin top-left, y downward).
struct NormPoint {
    double x = 0;
    double y = 0;
    bool operator==(const NormPoint &) const = default;
};

// The four-corner outline of the sheet the pupil works on. The confidence also tells where
// it came from: 1.0 fixed or from a rectangle, 0.45 a union of boxes, 0.5 ..= 0.92 found
// in the picture.
struct PaperQuad {
    NormPoint tl;
    NormPoint tr;
    NormPoint br;
    NormPoint bl;
    double confidence = 1.0;
    bool operator==(const PaperQuad &) const = default;

    // Corners inset by d from the picture's edges: inset 0.04 has area 0.8464.
    [[nodiscard]] static PaperQuad axisAligned(double inset);
    // The rectangle's corners, whatever the sign of its size.
    [[nodiscard]] static PaperQuad fromCGRect(const QRectF &rect);
    // Finite, with an enclosed area and a bounding box both above 0.0001.
    [[nodiscard]] bool isValid() const;
    // Half the magnitude of the shoelace sum; 0 when that is not finite.
    [[nodiscard]] double normalizedArea() const;
};
