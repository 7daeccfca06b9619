#pragma once
#include <QString>
#include <optional>

// One line of a streamed chat-completion reply ("data: {...}") -> the answer piece it carries.
// Every other line (comments, other fields, "[DONE]", broken JSON) carries nothing.
namespace SSEDelta {
struct Piece {
    QString text;      // choices[0].delta.content
    QString reasoning; // choices[0].delta.reasoning_content
    bool operator==(const Piece &) const = default;
};
// Pieces are returned exactly as decoded, never trimmed: " \n" stays " \n".
[[nodiscard]] Piece content(const QString &line);
// The top-level "model" name, trimmed; nullopt when absent or blank.
[[nodiscard]] std::optional<QString> model(const QString &line);

// What a line is to the end of the stream: its end marker, an event whose JSON does not parse
// (a line cut short), or anything else.
enum class Kind { Other, Done, Broken };
[[nodiscard]] Kind kind(const QString &line);
// choices[0].finish_reason when it is a non-empty text.
[[nodiscard]] std::optional<QString> finishReason(const QString &line);
// The message of an error event ({"error":{"message":…}} or {"error":"…"}); the error's type or
// code when it has no message; nullopt for every other line.
[[nodiscard]] std::optional<QString> error(const QString &line);
}
