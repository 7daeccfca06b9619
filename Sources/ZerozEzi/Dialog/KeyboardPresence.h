#pragma once
#include <QString>
#include <QStringList>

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
