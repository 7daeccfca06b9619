/*
 * Computes a frame's lag; a publish time before the receive time, as in (10.0, 9.9), gives 0.
 */
#include "Capture/DisplayLag.h"

#include <cmath>

namespace DisplayLag {

double milliseconds(std::optional<double> received, double published)
{
    if (!received || !std::isfinite(*received) || !std::isfinite(published))
        return 0;
    const double ms = (published - *received) * 1000;
    return ms > 0 && std::isfinite(ms) ? ms : 0;
}

}
