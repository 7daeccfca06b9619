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
// The phone a linked phone's platform names: "iPhone" for "ios", "安卓手机" for "android",
// else "手机": a phone is named only once it has said which it is.
[[nodiscard]] QString phoneWord(const QString &phonePlatform);
// A word set into a Chinese line, a blank between it and Chinese where it is Latin:
// ("没有送到", "iPhone", "。") -> "没有送到 iPhone。"; ("正在连接", "手机", "实拍…") -> "正在连接手机实拍…".
[[nodiscard]] QString inLine(const QString &before, const QString &word, const QString &after);
// While no picture comes.
inline const QString noPictureLine = QStringLiteral("还没有手机或摄像头画面");
}
