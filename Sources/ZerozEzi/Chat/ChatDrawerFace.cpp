/*
 * Pure yes-or-no rules for closing the drawer; the longer escapeCloses builds on the shorter one,
 * so a condition added there applies to both.
 */
#include "ChatDrawerFace.h"

namespace ChatDrawerFace {

bool escapeCloses(bool chatOpen, bool shotOpen, bool listening, bool voicePending)
{
    return chatOpen && !shotOpen && !listening && !voicePending;
}

bool escapeCloses(bool chatOpen, bool shotOpen, bool visualOpen, bool listening, bool voicePending)
{
    return escapeCloses(chatOpen, shotOpen, listening, voicePending) && !visualOpen;
}

bool gestureCloses(const QString &command)
{
    // Exact, case-sensitive match.
    return command == QLatin1String("hide_chat") || command == QLatin1String("close_all");
}

} // namespace ChatDrawerFace
