#pragma once
#include <QString>

// The desk's one-line hints: the bottom hint chosen from the desk's state, and the fixed
// lines of the connection banner, keyboard banner, listening card and parent bubble.
namespace HintBook {
inline const QString connecting = QStringLiteral("正在连接 iPhone 实拍…");
// Over the last camera picture once its stream has stopped (the phone unplugged or gone).
inline const QString pictureStopped = QStringLiteral("手机画面停了，这是最后一帧。插好数据线，或在手机上打开voze。");
inline const QString keyboardMissing = QStringLiteral("键盘还没连上。接上之后才能用按键对讲。");
// The same where the computer lists no microphone: a keyboard brings the keys, not talking.
inline const QString keyboardMissingUnheard = QStringLiteral("键盘还没连上。接上之后才能用快捷键。");
inline const QString listenTitle = QStringLiteral("正在倾听您的提问...");
inline const QString listenSubtitle = QStringLiteral("正在听…");
inline const QString noSpeechTitle = QStringLiteral("未检测到有效语音");
inline const QString waitingParent = QStringLiteral(
    "已发给父母。父母点「给答案」后，答案会出现在这里，可以点喇叭朗读。父母只能看到这一次请求。");

struct DeskState {
    bool watching = false;   // false-touch recording is on
    bool listening = false;  // push-to-talk held
    bool drawing = false;    // pinch-box drawing mode
    bool draft = false;      // both hands pinched, a box draft is drawn
    bool solving = false;    // a question is being asked or answered
    bool speaking = false;   // an answer is read aloud
    bool chatOpen = false;
    bool autoCut = false;    // the automatic (green) question box
    int misTouchCount = 0;
    QString gradeNotice = {};
    bool solveQueued = false;
};
// The first matching state wins: listening, a grading notice, false-touch recording, a draft,
// solving, speaking, the open drawer, drawing mode, the green box, else the idle line.
[[nodiscard]] QString line(const DeskState &state);
}
