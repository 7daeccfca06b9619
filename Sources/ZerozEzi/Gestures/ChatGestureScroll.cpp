/*
 * Converts an offset to a share, applies a change and converts back: 300 of span 1200 is 0.25,
 * plus 0.14 is 0.39, or 468.
 */
#include "ChatGestureScroll.h"

#include <algorithm>
#include <cmath>

namespace ChatGestureScroll {

double fraction(double originY, double span)
{
    if (!std::isfinite(span) || !std::isfinite(originY) || !(span > 1))
        return 0;
    return std::clamp(originY / span, 0.0, 1.0);
}

double nextFraction(double current, double delta)
{
    const double c = std::isfinite(current) ? current : 0;
    // A non-finite change counts as no movement, so the transcript stays where it is.
    const double d = std::isfinite(delta) ? delta : 0;
    return std::clamp(c + d, 0.0, 1.0);
}

double originY(double fraction, double span)
{
    if (!std::isfinite(span) || !(span > 1))
        return 0;
    // Infinity too: a runaway fraction lands at the top rather than past the end.
    const double f = std::isfinite(fraction) && fraction > 0 ? std::min(fraction, 1.0) : 0;
    return span * f;
}

}
