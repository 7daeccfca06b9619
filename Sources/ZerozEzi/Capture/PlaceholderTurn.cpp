/*
 * Keeps only sideways turns: 450 gives 90, 45 gives 0.
 */
#include "Capture/PlaceholderTurn.h"

#include "Capture/UnitSpace.h"

namespace PlaceholderTurn {

int degrees(int turn)
{
    const int reduced = UnitSpace::reducedDegrees(turn);
    return reduced == 90 || reduced == 270 ? reduced : 0;
}

}
