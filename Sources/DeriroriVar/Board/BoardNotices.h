#pragma once
#include <QString>

#include <optional>

// The board's short texts around the picture: the notice banner under the top bar and the
// one-line hint at the bottom, with its dismissable grading notice and the orientation tip.
namespace BoardNotices {

struct Banner {
    enum class Kind { Keyboard, Connecting };
    QString text;
    Kind kind = Kind::Keyboard;
    bool operator==(const Banner &) const = default;
};
// No keyboard (no key came, none is listed, and the computer lists input devices at all) and no
// live picture: the keyboard notice (even over an imported picture); else
// nothing over an imported or live picture; else the connecting notice, but only while a phone
// is being linked (the link chip's "USB·等待"), never over the sample page with no phone about.
// The keyboard notice offers the talk key only where the computer lists a microphone; the
// connecting notice names the phone by the platform a linked phone said, else plain 手机.
[[nodiscard]] std::optional<Banner> bannerNotice(bool sawKeyboard, bool livePicture, bool staticImportActive,
                                                 bool linkWaiting, bool microphone = true,
                                                 const QString &phonePlatform = {});
// "正在连接 iPhone 实拍…", "正在连接安卓手机实拍…", "正在连接手机实拍…".
[[nodiscard]] QString connectingLine(const QString &phonePlatform);
// The banner's button: the key sheet beside the keyboard notice, the ways to connect beside the
// connecting one.
[[nodiscard]] QString bannerButton(Banner::Kind kind);

struct HintFacts {
    bool gesturePreparing = false;
    bool watchFire = false;
    bool listening = false;
    bool voicePending = false;
    bool drawEnabled = false;
    bool draft = false;
    bool mouseDrag = false; // the draft is drawn with the mouse
    bool solving = false;
    bool solveQueued = false;
    bool speaking = false;
    bool chatOpen = false;
    bool autoCut = false;
    qint64 misTouchCount = 0;
    QString gradeNotice;
    QString dismissedNotice; // trimmed, as the close button keeps it
    bool orientLocked = false;
    bool microphone = true; // the computer lists one: the talk key is offered
    bool handModels = true; // the tracker loads them and a picture streams: pinching is offered, else the mouse
    bool livePicture = true; // a phone or camera streams the desk: only its picture can be straightened
};

// "手势准备中…" while the gesture engine prepares; else the desk's state line, followed by the
// orientation tip when the desk is idle, a picture streams and the orientation is not locked. A grading notice
// the pupil closed counts as none. The line names the talk key only with a microphone and
// pinching only with the hand models; without them the mouse boxes.
[[nodiscard]] QString hintText(const HintFacts &facts);
// The draft's line while the mouse draws it (the state line's draft line speaks of pinched hands).
inline const QString mouseDraftLine = QStringLiteral("正在用鼠标框题。松开鼠标就发送这道题。要说话，按住空格左边的键。");
// What the hint's close button keeps: the notice trimmed of white space and line breaks.
[[nodiscard]] QString dismissedForm(const QString &gradeNotice);
}
