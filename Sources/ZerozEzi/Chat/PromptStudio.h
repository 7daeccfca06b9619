#pragma once
#include <QString>
#include <QStringList>

// The prompt tabs a user may edit (three tutoring levels and one extra prompt), what their
// editors show and store, the joining of base and extra prompt, and the answer lock that
// ends every tutor system prompt.
namespace PromptStudio {

// "extra", "level1", "level2", "level3".
[[nodiscard]] const QStringList &tabOrder();
// Seven lines of hard rules, no line feed at the end.
[[nodiscard]] const QString &answerLock();

// Any key other than the three level keys reads as "extra" (which has no built-in prompt).
[[nodiscard]] QString title(const QString &key);
[[nodiscard]] QString placeholder(const QString &key);
[[nodiscard]] QString builtin(const QString &key);

// A level tab never shows an empty editor: blank saved text shows the built-in prompt.
[[nodiscard]] QString shown(const QString &key, const QString &saved);
// Only real edits of a level prompt are kept: blank or built-in text stores as empty.
[[nodiscard]] QString stored(const QString &key, const QString &edited);
[[nodiscard]] QString restoredShown(const QString &key);

// Blank extra -> base untouched; blank base -> trimmed extra; else base, a blank line, extra.
[[nodiscard]] QString liveSystem(const QString &base, const QString &extra);
// The prompt ending with exactly one copy of the answer lock, wherever earlier copies stood.
[[nodiscard]] QString seal(const QString &prompt);
}
