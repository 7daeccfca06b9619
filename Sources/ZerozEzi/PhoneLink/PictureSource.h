#pragma once
#include <QString>

// What brings the desk's picture: a phone of either kind or a USB camera, and the word for it
// on screen. Texts about the picture name what serves, or every kind while none is known.
enum class PictureSource { Unknown, IPhone, Android, UsbCamera };

namespace PictureSources {
// A "cam:" video source is a USB camera; else the phone's platform from its hello ("android",
// "ios"); else unknown.
[[nodiscard]] PictureSource of(const QString &videoSource, const QString &phonePlatform);
// "iPhone", "安卓手机", "USB 摄像头"; "手机或摄像头" while unknown.
[[nodiscard]] QString name(PictureSource source);
// While no picture comes.
inline const QString noPictureLine = QStringLiteral("还没有手机或摄像头画面");
}
