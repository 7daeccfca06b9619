/*
 * Builds the fixed sample outline and the outline around a set of boxes, and recognises live ones
 * by confidence alone. The sample's 1.0 and the union's 0.45 both lie outside the live range, so
 * changing these constants can blur the distinction.
 */
#include "Capture/PaperHints.h"

#include <algorithm>
#include <cmath>

namespace PaperHints {

PaperQuad sampleQuad()
{
    PaperQuad quad = PaperQuad::axisAligned(sampleInset);
    quad.confidence = sampleConfidence;
    return quad;
}

bool isLiveDetect(const PaperQuad &quad)
{
    return std::isfinite(quad.confidence) && quad.confidence >= liveDetectConfidenceMin
        && quad.confidence <= liveDetectConfidenceMax;
}

std::optional<PaperQuad> unionExpanded(const QList<QRectF> &boxes, double expand)
{
    if (boxes.isEmpty())
        return std::nullopt;
    // By hand: Qt's union skips empty rectangles, and a box of no size still marks a place.
    QRectF first = boxes.first().normalized();
    double left = first.left(), top = first.top(), right = first.right(), bottom = first.bottom();
    for (const QRectF &box : boxes) {
        const QRectF r = box.normalized();
        left = std::min(left, r.left());
        top = std::min(top, r.top());
        right = std::max(right, r.right());
        bottom = std::max(bottom, r.bottom());
    }
    const double width = right - left;
    const double height = bottom - top;
    // The negated comparisons also turn away sizes that are not numbers.
    if (!(width > 0) || !(height > 0) || !std::isfinite(expand))
        return std::nullopt;
    // Growth uses the size taken before any edge moved, so both sides grow alike: 0.02 to 0.52 by
    // 0.08 becomes 0 (from -0.02) to 0.56.
    left = std::clamp(left - expand * width, 0.0, 1.0);
    right = std::clamp(right + expand * width, 0.0, 1.0);
    top = std::clamp(top - expand * height, 0.0, 1.0);
    bottom = std::clamp(bottom + expand * height, 0.0, 1.0);
    // Boxes wholly outside the picture collapse onto its edge: 1.2 to 1.4 becomes 1 to 1.
    if (!(right - left > 0.0001) || !(bottom - top > 0.0001))
        return std::nullopt;
    PaperQuad quad = PaperQuad::fromCGRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
    quad.confidence = autoUnionConfidence;
    if (!quad.isValid())
        return std::nullopt;
    return quad;
}

}
