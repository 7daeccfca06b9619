/*
 * Paces encoder starts by frame interval.
 */
#include "Capture/PreviewPace.h"

namespace PreviewPace {

double interval(double fps)
{
    return 1.0 / (fps < 2 ? 1.0 : fps);
}

bool shouldEncode(double sinceLastStart, double interval, bool busy)
{
    if (busy || !(interval > 0))
        return false;
    // The small addend absorbs rounding; at 10 fps 0.08 s suffices.
    return sinceLastStart + 0.000001 >= 0.8 * interval;
}

}
