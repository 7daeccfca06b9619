/*
 * Turns a vertical distance into pages; NaN and infinity give 0.
 */
#include "GestureScroll.h"

#include <cmath>

double GestureScroll::fraction(double dy)
{
    return std::isfinite(dy) ? dy / pointsPerPage : 0.0;
}
