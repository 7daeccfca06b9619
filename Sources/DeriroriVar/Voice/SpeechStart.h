#pragma once
#include <QString>

// What the reader answers to a speak request.
enum class SpeechStart {
    Started,        // an engine is reading; one finish will be reported
    NoChineseVoice, // no engine could bind a Chinese voice
    Busy,           // a synthesizer could not be silenced
    Failed,         // nothing could be started (also: empty text)
};

namespace SpeechStarts {
// Started -> "started", NoChineseVoice -> "noChineseVoice", …
[[nodiscard]] QString toString(SpeechStart start);
}
