#pragma once
#include <QString>
#include <QStringList>

// Trimming and user-perceived characters. A "character" is a grapheme cluster, never a
// UTF-16 unit: "👍🏽" counts 1.
namespace Text {
// White space and line breaks at both ends (Unicode): " \n a b\t\u3000" -> "a b".
[[nodiscard]] QString trimmed(const QString &text);
// Blanks and tabs only, line breaks stay: " \ta\n " -> "a\n".
[[nodiscard]] QString trimmedBlanks(const QString &text);
[[nodiscard]] bool isBlank(QChar c); // tab or a space separator (Zs)
[[nodiscard]] qsizetype graphemeCount(const QString &text);
// Each character on its own: "a👍🏽" -> {"a", "👍🏽"}.
[[nodiscard]] QStringList graphemes(const QString &text);
// The first n characters; all of it when shorter, empty for n <= 0.
[[nodiscard]] QString graphemePrefix(const QString &text, qsizetype n);
// The last n characters.
[[nodiscard]] QString graphemeSuffix(const QString &text, qsizetype n);
}
