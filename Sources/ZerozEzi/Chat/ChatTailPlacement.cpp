/*
 * Computes scroll positions as new values, leaving the old one unchanged.
 */
#include "Chat/ChatTailPlacement.h"

#include <algorithm>

ChatTailPlacement ChatTailPlacement::userScrolled(double to) const
{
    ChatTailPlacement next = *this;
    next.offset = std::min(std::max(to, 0.0), limit);
    // With limit 500, offset 452 is not pinned away, 451 is.
    next.pinnedAway = limit >= ChatTranscriptMark::awaySlack && next.offset < limit - ChatTranscriptMark::awaySlack;
    return next;
}

ChatTailPlacement ChatTailPlacement::returnedToLatest(ChatPinReason) const
{
    return {limit, limit, false};
}
