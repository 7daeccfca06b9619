/*
 * Compares two transcript fingerprints to find the reason, if any, to pin the tail, and gives each
 * reason a text form.
 */
#include "ChatTranscriptMark.h"

QString toString(ChatPinReason reason)
{
    switch (reason) {
    case ChatPinReason::Screenshot:
        return QStringLiteral("screenshot");
    case ChatPinReason::Reply:
        return QStringLiteral("reply");
    case ChatPinReason::Action:
        break;
    }
    return QStringLiteral("action");
}

std::optional<ChatPinReason> chatPinReasonFromString(const QString &raw)
{
    // Searching through toString keeps both directions in step; the match is exact.
    for (const auto reason : {ChatPinReason::Screenshot, ChatPinReason::Reply, ChatPinReason::Action}) {
        if (raw == toString(reason))
            return reason;
    }
    return std::nullopt;
}

std::optional<ChatPinReason> ChatTranscriptMark::pinReason(const ChatTranscriptMark &previous) const
{
    // The order ranks the causes: a new turn with a picture changes count too, yet reports
    // Screenshot.
    if (imageBytes != previous.imageBytes)
        return ChatPinReason::Screenshot;
    if (replyMark != previous.replyMark)
        return ChatPinReason::Reply;
    if (count != previous.count || solving != previous.solving || (!previous.open && open))
        return ChatPinReason::Action;
    return std::nullopt; // closing the drawer alone pins nothing
}
