#pragma once
#include <QString>
#include <QStringList>

// Texts of the keyboard banner and of the rotating study reminders. Where the computer lists no
// microphone they offer no talk key.
namespace KeyboardPresence {
inline const QString shortcutSummary = QStringLiteral(
    "Space/Enter 解答与问答 · 空格左边(LeftAlt)/B 按住说话 · Esc 取消收起 · F8/R/M 静音朗读 · ?/H 快捷键帮助");
inline const QString unheardShortcutSummary =
    QStringLiteral("Space/Enter 解答与问答 · Esc 收起 · F8/R/M 静音朗读 · ?/H 快捷键帮助");
[[nodiscard]] QString statusText(bool connected, bool dismissed, bool phoneMaster, bool microphone = true);
[[nodiscard]] const QStringList &studyReminders(bool microphone = true);
// |n| modulo the number of reminders: with four, -1 and 5 both give the second one.
[[nodiscard]] QString rotatingReminder(qint64 n, bool microphone = true);
// 23:00 to 07:59; hours outside 0-23 wrap.
[[nodiscard]] bool isQuietHours(int hour);
}
