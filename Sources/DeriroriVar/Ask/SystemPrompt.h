#pragma once
#include <QString>

class QSettings;
struct DeskSettings;

// The tutor system text sent with most questions, built fresh for every one so that a changed
// setting counts at the next question: the user's prompt (or the built-in one), the extra
// prompt, the answer lock, the reply style and length of the dialog skills, and the saved reply
// language.
namespace SystemPrompt {
// Where the dialog skills keep the chosen style and length among the user defaults.
inline const QString styleKey = QStringLiteral("skills.style");
inline const QString lengthKey = QStringLiteral("skills.length");
inline const QString defaultStyle = QStringLiteral("socratic");
inline const QString defaultLength = QStringLiteral("normal");

[[nodiscard]] QString systemPrompt(const DeskSettings &settings, const QSettings &defaults);
}
