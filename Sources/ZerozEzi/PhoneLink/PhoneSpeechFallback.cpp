/*
 * Decides whether the computer speaks in the phone's place; an empty or unlisted acknowledgement
 * counts as a failure, and the comparison is case-sensitive.
 */
#include "PhoneSpeechFallback.h"

#include "Support/Text.h"

namespace PhoneSpeechFallback {

bool useMacVoice(const QString &ack, const QString &text, bool phoneNativeSelected)
{
    if (phoneNativeSelected || Text::trimmed(text).isEmpty())
        return false;
    return ack != QStringLiteral("start") && ack != QStringLiteral("done") && ack != QStringLiteral("end");
}

bool useMacVoice(const QString &, const QString &)
{
    return false;
}

} // namespace PhoneSpeechFallback
