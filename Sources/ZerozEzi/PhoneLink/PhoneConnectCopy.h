#pragma once
#include <QString>

// The phone connect choices and link states as the user reads them.
namespace PhoneConnectCopy {
inline const QString detectTitle = QStringLiteral("先检测再连接");
inline const QString connectOnlyTitle = QStringLiteral("只连接");
inline const QString cameraOnlyTitle = QStringLiteral("只开镜头");
inline const QString stateStreaming = QStringLiteral("画面推流中");
inline const QString stateControl = QStringLiteral("数据线控制已连");
inline const QString stateWaiting = QStringLiteral("等待 iPhone");
}
