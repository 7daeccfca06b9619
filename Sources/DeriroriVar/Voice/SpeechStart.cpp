/*
 * Maps each outcome of a speak request to its fixed text key; a value outside the enum gives an
 * empty string.
 */
#include "SpeechStart.h"

QString SpeechStarts::toString(SpeechStart start)
{
    switch (start) {
    case SpeechStart::Started: return QStringLiteral("started");
    case SpeechStart::NoChineseVoice: return QStringLiteral("noChineseVoice");
    case SpeechStart::Busy: return QStringLiteral("busy");
    case SpeechStart::Failed: return QStringLiteral("failed");
    }
    return {};
}
