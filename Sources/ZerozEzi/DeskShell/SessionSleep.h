#pragma once
#include <QString>
#include <QStringList>

// The power holds that keep the machine and its display awake while a lesson runs.
namespace SessionSleep {
inline const QString idleAssertionType = QStringLiteral("PreventUserIdleSystemSleep");
inline const QString displayAssertionType = QStringLiteral("PreventUserIdleDisplaySleep");
inline const QString idleReason = QStringLiteral("voze正在上课，不让这台电脑进入空闲睡眠");
inline const QString displayReason = QStringLiteral("voze正在上课，不让屏幕自己关掉");

// The idle type always; the display type too when keepDisplay.
[[nodiscard]] QStringList assertionTypes(bool keepDisplay);
// The hold lasts exactly as long as the desk session runs.
[[nodiscard]] bool holdsWhileRunning(bool running);
// True for either of the two types above.
[[nodiscard]] bool isIdleOnly(const QString &type);
}
