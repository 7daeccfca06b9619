/*
 * Ties each recognition mode to its word, its texts and its rules for showing results, with
 * Sentence as the fallback wherever a yes-or-no test on Stream decides.
 */
#include "VoiceRoute/VoiceAsrModes.h"

namespace VoiceAsrModes {

QString toString(VoiceAsrMode mode)
{
    return mode == VoiceAsrMode::Stream ? QStringLiteral("stream") : QStringLiteral("sentence");
}

std::optional<VoiceAsrMode> fromString(const QString &raw)
{
    if (raw == u"sentence")
        return VoiceAsrMode::Sentence;
    if (raw == u"stream")
        return VoiceAsrMode::Stream;
    return std::nullopt;
}

// Cannot fail: "", "Stream" and " stream" all give Sentence, so a caller that must notice a bad
// word needs fromString.
VoiceAsrMode parse(const QString &raw)
{
    return raw == u"stream" ? VoiceAsrMode::Stream : VoiceAsrMode::Sentence;
}

QString title(VoiceAsrMode mode)
{
    return mode == VoiceAsrMode::Stream ? streamTitle : sentenceTitle;
}

QString caption(VoiceAsrMode mode)
{
    return mode == VoiceAsrMode::Stream
        ? QStringLiteral("系统听写边说边出字。没有戴尔显卡也照样用本机听写。不改喇叭。")
        : QStringLiteral("松开后出整句。不改喇叭。");
}

QString changedStatus(VoiceAsrMode mode)
{
    return mode == VoiceAsrMode::Stream ? QStringLiteral("听写已改为边说边出字。系统听写出字。喇叭没动。")
                                        : QStringLiteral("听写已改为说完再识别。喇叭没动。");
}

bool reportsPartial(VoiceAsrMode mode)
{
    return mode == VoiceAsrMode::Stream;
}

bool paints(VoiceAsrMode mode, bool isFinal)
{
    // Only an unfinished result in Sentence mode is held back.
    return mode == VoiceAsrMode::Stream || isFinal;
}

}
