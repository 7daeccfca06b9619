#pragma once
#include "Chat/ChatTranscriptMark.h"

#include <QLatin1String>

// The transcript mark of a list of turns (anything iterable over ChatTurnMark).
namespace ChatTailFollow {
template<typename Turns>
[[nodiscard]] ChatTranscriptMark mark(const Turns &turns, bool solving, bool open)
{
    ChatTranscriptMark m;
    m.solving = solving;
    m.open = open;
    for (const ChatTurnMark &turn : turns) {
        ++m.count;
        m.imageBytes += turn.imageBytes;
        if (turn.role != QLatin1String("user"))
            m.replyMark += turn.textCount + turn.svgCount + turn.pageCount + turn.reasoningCount + (turn.streaming ? 1 : 0);
    }
    return m;
}
}
