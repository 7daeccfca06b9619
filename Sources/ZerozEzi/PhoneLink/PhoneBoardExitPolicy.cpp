/*
 * Judges from values the caller has measured: a link still up blocks the peer test, a stream that
 * was never live blocks the stream test.
 */
#include "PhoneBoardExitPolicy.h"

namespace PhoneBoardExitPolicy {

bool shouldExitOnPeerDrop(bool boardActive, double missDuration, bool linkUp, double threshold)
{
    return boardActive && missDuration >= threshold && !linkUp;
}

bool shouldExitOnBoardStreamDrop(bool boardActive, bool streamWasLive, double downDuration, double threshold)
{
    return boardActive && streamWasLive && downDuration >= threshold;
}

} // namespace PhoneBoardExitPolicy
