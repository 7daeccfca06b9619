#pragma once
#include "PhoneLink/PictureSource.h"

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
// The same connect while the desk still looks, before noPhoneLine comes: what it does and what
// brings the phone in meanwhile.
inline const QString lookingLine =
    QStringLiteral("正在找手机（数据线和同一个 Wi-Fi）…插上数据线，或在手机上打开voze，就会连上。");
// A connect with a phone on the cable: "正在连接 iPhone voze…" once an iPhone said it is one,
// else "正在连接安卓手机上的voze…" or "正在连接手机上的voze…".
[[nodiscard]] inline QString connectingLine(const QString &phonePlatform)
{
    const QString phone = PictureSources::phoneWord(phonePlatform);
    if (phone == u"iPhone")
        return QStringLiteral("正在连接 iPhone voze…");
    return QStringLiteral("正在连接") + phone + QStringLiteral("上的voze…");
}
}
