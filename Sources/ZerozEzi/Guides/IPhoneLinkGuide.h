#pragma once
#include <QString>

// The phone page's line on the USB iPhone link.
namespace IPhoneLinkGuide {
inline const QString settingsNote = QStringLiteral(
    "不会把包装进手机。iPhone 请先解锁，再点「信任此电脑」。安卓插在这台电脑上时，下面只写当前这一步。");
// One line on the state of the USB iPhone link.
[[nodiscard]] QString line(bool muxUp, bool usbSeen, const QString &serial);
}
