/*
 * Judges a video stream by the age of its last frame: 1.9 s keeps it, 2.0 s drops it.
 */
#include "LinkRecovery.h"

namespace LinkRecovery {

bool dropVideo(std::optional<double> secondsSinceVideo)
{
    if (!secondsSinceVideo)
        return true;
    return *secondsSinceVideo < 0 || *secondsSinceVideo >= videoFreshLimit;
}

} // namespace LinkRecovery
