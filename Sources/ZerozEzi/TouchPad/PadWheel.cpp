/*
 * Turns a scroll into wheel lines, clamping before the cast so that a huge one cannot overflow the
 * integer.
 */
#include "PadWheel.h"

#include <cmath>

qint32 PadWheel::lines(double dy)
{
    if (dy == 0 || !std::isfinite(dy))
        return 0;
    const double n = std::round(-dy / 8); // halves away from zero
    if (n >= 127)
        return 127;
    if (n <= -127)
        return -127;
    if (n == 0)
        return dy < 0 ? 1 : -1;
    return static_cast<qint32>(n);
}
