#pragma once
#include <QStringList>

// How a long text is cut for the chunked engine. Characters are user-perceived characters.
namespace SpeechChunks {
inline constexpr int chunkLength = 22;
// Cuts a sentence into pieces of at most maxLen characters, after the last soft break
// ("，、：,:；; ") that fits, else after maxLen characters. maxLen <= 3 keeps it whole.
[[nodiscard]] QStringList splitLongChunk(const QString &text, int maxLen);
// Sentences (ending at "。！？!?" or a line feed), each cut to chunkLength; a piece of at most
// two characters joins the chunk before it: "你好。对！" -> {"你好。对！"}.
[[nodiscard]] QStringList speakChunks(const QString &text);
}
