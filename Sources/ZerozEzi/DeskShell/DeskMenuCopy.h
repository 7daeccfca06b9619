#pragma once
#include <QString>

// Texts and icon of the desk's menu-bar item, and the close and quit rules.
namespace DeskMenuCopy {
inline const QString title = QStringLiteral("zu"); // when the symbol image cannot be made
inline const QString openItem = QStringLiteral("打开voze");
inline const QString quitItem = QStringLiteral("退出");
inline const QString aboutItem = QStringLiteral("关于voze");
// The settings window's version page.
inline constexpr qint64 versionTab = 8;
inline const QString launched = QStringLiteral("手机端已启动");
inline const QString connectedClosed = QStringLiteral("手机已连接，应用未打开");
inline const QString waiting = QStringLiteral("等待插入装有voze的手机");
inline const QString deskSuffix = QStringLiteral("voze正在运行");

// "手机端已启动 · voze正在运行"; the phone's state alone when the desk is not running.
[[nodiscard]] QString tip(bool phoneUp, bool phoneConnected, bool deskRunning);
// "iphone", "cable.connector" or "iphone.slash".
[[nodiscard]] QString symbol(bool phoneUp, bool phoneConnected);
// Closing the window only hides the desk; only a quit ends it.
[[nodiscard]] bool hidesOnClose(bool quitRequested);
[[nodiscard]] bool shouldAllowTerminate(bool quitRequested);
}
