/*
 * Turns a move into a speed; an unusable time gap reads as standing still.
 */
#include "Gestures/MisTouchGate.h"

namespace MisTouchGate {

double tipSpeed(double distance, double dt)
{
    if (dt > 0.001 && dt < 0.5 && distance >= 0)
        return distance / dt * referenceLongEdge;
    return 0;
}

}
