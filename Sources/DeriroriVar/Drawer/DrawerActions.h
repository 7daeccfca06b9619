#pragma once
#include "Session/SessionController.h"

#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

// Small actions of the board, the drawer, the settings window, the keys and the phone: save
// and push the settings, open and close the drawer, end a dictation, the microphone button,
// one focus of the phone's camera, the answer to the phone's mode menu and the board's size.
// Main thread.
class DrawerActions : public SessionController {
    Q_OBJECT
public:
    // The recogniser's latest text when it belongs to the current dictation, else empty.
    using VoiceDraft = std::function<QString()>;

    using SessionController::SessionController;
    void setVoiceDraft(VoiceDraft draft) { m_voiceDraft = std::move(draft); }

    // Every observer of the settings hears of them, then they are written and pushed.
    Q_INVOKABLE void saveSettings();
    Q_INVOKABLE void toggleChat();
    Q_INVOKABLE void closeChat();
    // The microphone always stops unsent; a recognised text goes on as a prepared utterance.
    Q_INVOKABLE void finishVoice(bool send);
    Q_INVOKABLE void toggleMic();
    // Sends one focus when a control channel carries it; whether it went. The status line says
    // the phone was asked only once the channel took the message, else why nothing went.
    Q_INVOKABLE bool focus();
    // "retry", or a mode choice passed on as it is.
    Q_INVOKABLE void pickModeMenu(const QString &choice);
    Q_INVOKABLE void noteBoard(const QSizeF &size);

    inline static const QString idleLine = QStringLiteral("空闲");
    // The focus lines name the phone by the platform a linked phone said, else plain 手机:
    // "没有送到 iPhone。先连上画面再对焦。", "没有送到手机：控制通道没连上，连上后再对焦。",
    // "已让安卓手机对一次焦".
    [[nodiscard]] static QString noPictureFocus(const QString &phonePlatform);
    [[nodiscard]] static QString noControlFocus(const QString &phonePlatform);
    [[nodiscard]] static QString focusSent(const QString &phonePlatform);
    // How much of a sent utterance the trace shows.
    static constexpr qsizetype tracedCharacters = 48;

Q_SIGNALS:
    // Requests to the dictation's owner: drop a turn still being set up, start listening,
    // stop the microphone (proofChars: the characters the stop line reports, none for a turn
    // that never started), and send a finished utterance.
    void pendingVoiceCancelRequested(bool proof);
    void micStartRequested();
    void micStopRequested(bool send, std::optional<qsizetype> proofChars);
    void preparedVoiceSendRequested(const QString &text);

private:
    void resetCard();

    VoiceDraft m_voiceDraft;
};
