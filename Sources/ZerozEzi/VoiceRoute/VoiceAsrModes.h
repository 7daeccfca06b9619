#pragma once
#include <QString>
#include <optional>

// How recognised speech reaches the card: the whole sentence after release, or as it is spoken.
enum class VoiceAsrMode { Sentence, Stream };

namespace VoiceAsrModes {
inline const QString sentenceTitle = QStringLiteral("说完再识别");
inline const QString streamTitle = QStringLiteral("边说边出字");

[[nodiscard]] QString toString(VoiceAsrMode mode); // "sentence", "stream"
// Exact: "Stream" -> nullopt.
[[nodiscard]] std::optional<VoiceAsrMode> fromString(const QString &raw);
// Only "stream" exactly is Stream; anything else is Sentence.
[[nodiscard]] VoiceAsrMode parse(const QString &raw);
[[nodiscard]] QString title(VoiceAsrMode mode);
[[nodiscard]] QString caption(VoiceAsrMode mode);
[[nodiscard]] QString changedStatus(VoiceAsrMode mode);
[[nodiscard]] bool reportsPartial(VoiceAsrMode mode);
// A result is painted when the mode streams or the result is final.
[[nodiscard]] bool paints(VoiceAsrMode mode, bool isFinal);
}
