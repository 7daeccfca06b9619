/*
 * Scales a pad move by a gain and flips y; a NaN or infinite part becomes 0 and leaves the other
 * part intact.
 */
#include "PadCursor.h"

#include <cmath>

namespace {

double scaled(double v, double gain)
{
    return std::isfinite(v) ? v * gain : 0.0;
}

} // namespace

PadCursor::Delta PadCursor::quartzDelta() const
{
    return quartzDelta(sensitivity);
}

PadCursor::Delta PadCursor::quartzDelta(double gain) const
{
    const double g = std::isfinite(gain) ? gain : 0.0;
    return {scaled(dx, g), -scaled(dy, g)};
}
