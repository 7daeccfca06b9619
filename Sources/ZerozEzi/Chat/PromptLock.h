#pragma once
#include <QString>

// The first layer of every tutor system prompt: the user's own prompt or the built-in
// Socratic one, kept in line with the reply-length rule it carries.
namespace PromptLock {
// The system text of grading a photographed homework page.
inline const QString gradeSystem = QStringLiteral("你是zu的纸质作业批改老师。只输出 JSON。");
// The built-in tutor prompt with the current shared reply limits (read on every call).
[[nodiscard]] QString defaultSystem();
// Trimmed saved prompt, or the built-in one when blank; then preferLength.
[[nodiscard]] QString system(const QString &saved);
[[nodiscard]] QString system(const QString &saved, int minChars, int maxChars);
// A prompt with a reply-length rule loses its asks for very short replies and is told that
// the rule wins; a prompt without a rule comes back untouched (not even trimmed).
[[nodiscard]] QString preferLength(const QString &text);
// Where a user message would be marked before sending; it marks nothing.
[[nodiscard]] QString stampUser(const QString &text);
}
