/*
 * Limits pan and zoom values and writes them into a script for the page. The gesture functions
 * return limited values, and pageScript limits its arguments again, so raw numbers may be passed.
 */
#include "Lessons/OverlayViewport.h"

#include "Lessons/ChatShotIO.h"
#include "Support/FixedPoint.h"

#include <algorithm>
#include <cmath>

namespace OverlayViewport {

namespace {

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

double clampedZoom(double zoom)
{
    return ChatShotIO::clampZoom(zoom);
}

} // namespace

double clampedPan(double pan)
{
    // The finite check comes first because std::clamp passes NaN through.
    return std::clamp(finiteOr(pan, 0), -panLimit, panLimit);
}

double shiftedPan(double current, double delta)
{
    return clampedPan(finiteOr(current, 0) + finiteOr(delta, 0));
}

double scaledZoom(double current, double factor)
{
    // Limiting before scaling makes a factor act on a zoom that can really be shown.
    const double c = clampedZoom(current);
    const double z = std::isfinite(factor) && factor > 0 ? c * factor : c + 0.25;
    return clampedZoom(z);
}

QString pageScript(double zoom, double panX, double panY)
{
    // With translate written before scale, the offset is not multiplied by the zoom.
    return QStringLiteral("(function(){var b=document.body;if(!b)return;b.style.transformOrigin='0 0';b.style.transform='translate(")
        + FixedPoint::text(clampedPan(panX), 1) + QStringLiteral("px,") + FixedPoint::text(clampedPan(panY), 1)
        + QStringLiteral("px) scale(") + FixedPoint::text(clampedZoom(zoom), 3) + QStringLiteral(")';})()");
}

} // namespace OverlayViewport
