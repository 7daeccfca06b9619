/*
 * Holds the guide's start and finish rules as pure functions without state.
 */
#include "Guides/OpeningGuidePolicy.h"

#include "Guides/OpeningGuideTiming.h"

namespace OpeningGuidePolicy {

OpeningGuideCue cue(bool flagNeeded, bool setupGuideVisible, bool settingsVisible)
{
    // Skip comes before Wait, so a guide no longer needed does not wait for windows to close.
    if (!flagNeeded)
        return OpeningGuideCue::Skip;
    return setupGuideVisible || settingsVisible ? OpeningGuideCue::Wait : OpeningGuideCue::Play;
}

bool mayStart(bool force, bool flagNeeded)
{
    return force || flagNeeded;
}

bool shouldPersist(double elapsedMs)
{
    // Half a millisecond of slack for rounding: 8699.5 already counts as 8700.
    return elapsedMs + 0.5 >= OpeningGuideTiming::totalMs;
}

bool entryDemoMayStart(bool filmVisible, bool filmStillNeeded)
{
    return !filmVisible && !filmStillNeeded;
}

} // namespace OpeningGuidePolicy
