/*
 * Shrinks both sides by one factor and never enlarges.
 */
#include "Capture/StillScale.h"

#include <algorithm>
#include <cmath>

namespace StillScale {

QSize pixelSize(int width, int height, int cap)
{
    if (width < 1 || height < 1)
        return {0, 0};
    const int longest = std::max(width, height);
    if (cap <= 0 || cap >= longest)
        return {width, height};
    const double scale = double(cap) / longest;
    // A 4000 x 1 still capped at 1000 would round its short side to 0.
    return {std::max(1, int(std::round(width * scale))), std::max(1, int(std::round(height * scale)))};
}

}
