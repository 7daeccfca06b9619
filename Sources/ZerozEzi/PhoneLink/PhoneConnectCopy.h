#pragma once
#include <QString>

// The phone connect choices and link states as the user reads them.
namespace PhoneConnectCopy {
inline const QString detectTitle = QStringLiteral("先检测再连接");
inline const QString connectOnlyTitle = QStringLiteral("只连接");
inline const QString cameraOnlyTitle = QStringLiteral("只开镜头");
inline const QString stateStreaming = QStringLiteral("画面推流中");
inline const QString stateControl = QStringLiteral("数据线控制已连");
inline const QString stateWaiting = QStringLiteral("等待手机");
// A connect with no phone on the cable: what the pupil does, not a connection under way.
inline const QString noPhoneLine = QStringLiteral("还没看到手机。插上数据线，或让手机和电脑连同一个 Wi-Fi，再在手机上打开voze。");
}
