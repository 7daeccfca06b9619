#pragma once
#include "Chat/ChatTranscriptMark.h"

// Where the transcript is scrolled, and whether the pupil has scrolled away from its tail.
struct ChatTailPlacement {
    double offset = 0;
    double limit = 0; // the largest offset, where the tail is fully in view
    bool pinnedAway = false;
    bool operator==(const ChatTailPlacement &) const = default;

    [[nodiscard]] ChatTailPlacement userScrolled(double to) const;
    [[nodiscard]] ChatTailPlacement returnedToLatest(ChatPinReason reason) const;
};
