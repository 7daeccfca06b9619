/*
 * Doubles the retry delay on each call until the cap: base 0.5 and cap 4 give 0.5, 1, 2, 4, 4.
 */
#include "LinkBackoff.h"

#include <algorithm>
#include <cmath>

// NaN is tested first because std::max(NaN, 0.05) would return NaN.
LinkBackoff::LinkBackoff(double base, double cap)
    : base(std::isnan(base) ? 0.05 : std::max(base, 0.05))
    , cap(cap)
{
}

double LinkBackoff::nextDelay()
{
    const double d = base * std::pow(2.0, failures);
    ++failures;
    return d < cap ? d : cap;
}
