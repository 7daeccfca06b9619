/*
 * Turns a scroll into a signed share of a page: -160 gives -0.25.
 */
#include "PadScroll.h"

#include <cmath>

double PadScroll::fraction(double dy)
{
    return std::isfinite(dy) ? dy / pointsPerPage : 0.0;
}
