#pragma once
#include "Session/SessionController.h"

#include <QString>

// Spoken commands to the desk itself: close the drawer or the front window, stop or mute the
// reading, the volume question, a mind map or an animation of the last reply, and the picture
// direction. The prepared-voice road and the chat's skill gate ask here before a sentence
// becomes a question. Main thread; never waits.
class VoiceCommands : public SessionController {
    Q_OBJECT
public:
    explicit VoiceCommands(SessionStore &store);

    // True when the sentence was a command and has been carried out; false: treat it otherwise
    // (nothing was changed or traced).
    bool applyVoiceCommand(const QString &text);

    inline static const QString volumeLine = QStringLiteral("这台电脑的朗读音量跟系统音量走，请用键盘音量键调");
    inline static const QString lockedLine = QStringLiteral("方向已锁定：以后不会再自动转画面");
    inline static const QString unlockedLine = QStringLiteral("已解锁：接通或手伸进画面时会自动摆正");
    inline static const QString settingsOnlyLine = QStringLiteral("这项请在设置里改");

private:
    void stopAnswerAndReading();
    void stopSpeaking();
    void setOrientLocked(bool locked);
};
