/*
 * Maps normalised points through the picture's turn and mirrors, after clamping them and reducing
 * the angle.
 */
#include "Capture/UnitSpace.h"

#include <cmath>

namespace UnitSpace {

double clampUnit(double value)
{
    if (std::isnan(value))
        return 0;
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

int reducedDegrees(int degrees)
{
    const int r = degrees % 360;
    // The remainder keeps the sign of the dividend: -90 stays -90 until 360 is added.
    return r < 0 ? r + 360 : r;
}

int quarterTurns(int degrees)
{
    return reducedDegrees(degrees) / 90;
}

QPointF mapped(QPointF raw, int rotation, bool flipV, bool flipH)
{
    double x = clampUnit(raw.x());
    double y = clampUnit(raw.y());
    for (int turn = quarterTurns(rotation); turn > 0; --turn) {
        // Needs the old y, which the next line overwrites: (0.2, 0.3) becomes (0.7, 0.2).
        const double turnedX = 1 - y;
        y = x;
        x = turnedX;
    }
    if (flipH)
        x = 1 - x;
    if (flipV)
        y = 1 - y;
    return {x, y};
}

}
