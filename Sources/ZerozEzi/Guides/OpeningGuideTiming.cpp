/*
 * Turns an elapsed time into a phase name by testing ascending limits, so a limit itself starts
 * the next phase: 2400 gives "frame", 8000 gives "fade".
 */
#include "Guides/OpeningGuideTiming.h"

#include <cmath>

namespace OpeningGuideTiming {

QString phaseName(double elapsedMs)
{
    if (std::isnan(elapsedMs))
        return QStringLiteral("done");
    if (elapsedMs < companionMs)
        return QStringLiteral("companion");
    if (elapsedMs < companionMs + frameMs)
        return QStringLiteral("frame");
    if (elapsedMs < totalMs)
        return QStringLiteral("fade");
    return QStringLiteral("done");
}

} // namespace OpeningGuideTiming
