#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The keyboard vocabulary of the desk: nine actions, their default keys and titles, key
// tokens ("Return", "LeftAlt", or the characters a key produced) and the look-up.
namespace ShortcutMap {
// Action name -> key token.
using Map = QMap<QString, QString>;
[[nodiscard]] const Map &defaults();
// "voice", "solve", "chat", "cancel", "fullscreen", "mute", "guide", "control", "keyboardGuide".
[[nodiscard]] const QStringList &order();
[[nodiscard]] const QMap<QString, QString> &titles();
// By the desk's virtual key code: 58 -> "LeftAlt" whatever the characters; an unnamed key
// gives its characters as produced ("b" and "B" differ), or "" when it produced none.
[[nodiscard]] QString token(quint16 keyCode, const std::optional<QString> &characters);
// The action holding exactly this token.
[[nodiscard]] std::optional<QString> action(const QString &token, const Map &map);
}

// Explanations, display names, migration of stored maps and the user's own bindings.
namespace ShortcutBook {
// "LeftAlt" -> "空格左边", "Space" -> "空格"; other tokens as they are.
[[nodiscard]] QString display(const QString &token);
[[nodiscard]] QString detail(const QString &action);
struct Migrated {
    ShortcutMap::Map map;
    bool changed = false;
    bool operator==(const Migrated &) const = default;
};
// The defaults overlaid with the stored non-empty tokens of known actions; an old voice key
// "V" becomes "LeftAlt".
[[nodiscard]] Migrated migrate(const ShortcutMap::Map &stored);
struct Assigned {
    ShortcutMap::Map map;
    QString note; // empty on success, else the refusal shown to the pupil
    bool operator==(const Assigned &) const = default;
};
// A key held by another action is refused, never moved.
[[nodiscard]] Assigned assign(const QString &action, const QString &token, const ShortcutMap::Map &map);
}

// Texts of the keyboard banner and of the rotating study reminders.
namespace KeyboardPresence {
inline const QString shortcutSummary = QStringLiteral(
    "Space/Enter 解答与问答 · 空格左边(LeftAlt)/B 按住说话 · Esc 取消收起 · F8/R/M 静音朗读 · ?/H 快捷键帮助");
[[nodiscard]] QString statusText(bool connected, bool dismissed, bool phoneMaster);
[[nodiscard]] const QStringList &studyReminders();
// |n| modulo 4: -1 and 5 both give the second reminder.
[[nodiscard]] QString rotatingReminder(qint64 n);
// 23:00 to 07:59; hours outside 0-23 wrap.
[[nodiscard]] bool isQuietHours(int hour);
}
