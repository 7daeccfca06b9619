/*
 * Measures a text line's reading angle along its top edge, and falls back to the box's shape when
 * the two corners nearly coincide.
 */
#include "Pose/CameraPoseOCRMath.h"

#include <cmath>

double CameraPoseOCRMath::angleFromQuad(Point tl, Point tr)
{
    double degrees = std::atan2(tr.y - tl.y, tr.x - tl.x) * 180.0 / M_PI;
    // atan2 gives -180 to 180, so -90 becomes 270.
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

double CameraPoseOCRMath::angleFromAxisAligned(double width, double height)
{
    return width > 1e-9 && height > 1e-9 && height > 1.25 * width ? 90.0 : 0.0;
}

double CameraPoseOCRMath::readingAngleDegrees(Point tl, Point tr, double width, double height)
{
    if (std::hypot(tr.x - tl.x, tr.y - tl.y) > 0.005)
        return angleFromQuad(tl, tr);
    return angleFromAxisAligned(width, height);
}
