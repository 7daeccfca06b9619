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
}
