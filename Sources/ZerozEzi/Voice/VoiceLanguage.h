#pragma once
#include <QString>
#include <functional>
#include <optional>

// The tutor's reply language, the translate switch for spoken Chinese questions, the file that
// keeps both ("speech_prefs.json") and the texts built from them. Nothing is cached: every call
// without an explicit mode or switch reads the file again. No function reports an error.
namespace VoiceLanguage {
inline const QString replyZh = QStringLiteral("zh");
inline const QString replyEn = QStringLiteral("en");
inline const QString replyBoth = QStringLiteral("both");
inline const QString keyTranslate = QStringLiteral("translate_zh_to_en");
inline const QString keyReply = QStringLiteral("reply_language");
inline const QString translateMiss = QStringLiteral("没译成英文，已按你说的中文发送。");

struct Spoken {
    QString model; // sent to the model
    QString shown; // shown in the chat bubble
    QString note;  // notice for the pupil, empty for none
    bool operator==(const Spoken &) const = default;
};
struct Prefs {
    bool translate = false;
    QString reply = replyZh;
    bool operator==(const Prefs &) const = default;
};
// A failed translation is nullopt.
using Translate = std::function<std::optional<QString>(const QString &)>;

// RODAZA_HOME, else ~/Rodaza when that folder exists, else the service data root.
[[nodiscard]] QString homeDirectory();
// The given path when not blank, else "speech_prefs.json" in homeDirectory().
[[nodiscard]] QString prefsURL(const std::optional<QString> &path = std::nullopt);
[[nodiscard]] Prefs load(const std::optional<QString> &path = std::nullopt);
// Keeps other keys; an invalid mode is saved as "zh". Gives up silently, leaving the old file.
void save(bool translate, const QString &reply, const std::optional<QString> &path = std::nullopt);

[[nodiscard]] bool containsHan(const QString &text);   // U+4E00...U+9FFF
[[nodiscard]] bool containsLatin(const QString &text); // ASCII letters
// "你好", "Hello" -> "你好\nHello"; the spoken text alone when the English adds nothing.
[[nodiscard]] QString shownWithEnglish(const QString &spoken, const QString &english);
// The line for "en" or "both" (exact), else empty.
[[nodiscard]] QString replySuffix(const QString &mode);
// Appends the reply-language line once; without a mode the saved one applies.
[[nodiscard]] QString applyReplyLanguage(const QString &prompt, const std::optional<QString> &mode = std::nullopt);
// The system text of a tutor-released final answer, four lines.
[[nodiscard]] QString answerSystemText(const std::optional<QString> &mode = std::nullopt);
[[nodiscard]] Spoken prepareSpoken(const QString &text, std::optional<bool> translate = std::nullopt,
                                   const Translate &translateFn = {});
// A machine translation as one line: fences, outer quotes and blank lines gone.
[[nodiscard]] QString cleanEnglish(const QString &text);
}
