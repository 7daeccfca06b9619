/*
 * Maps points through UnitSpace and picks the turn, keeping a given 0 apart from an absent value,
 * which becomes 180.
 */
#include "Capture/DeskGeometry.h"

#include "Capture/UnitSpace.h"

namespace DeskGeometry {

QPointF mapRawToPreview(double x, double y, int rotation, bool flipV, bool flipH)
{
    return UnitSpace::mapped({x, y}, rotation, flipV, flipH);
}

int rotation(std::optional<int> degrees)
{
    if (degrees && (*degrees == 0 || *degrees == 90 || *degrees == 180 || *degrees == 270))
        return *degrees;
    return 180;
}

}
