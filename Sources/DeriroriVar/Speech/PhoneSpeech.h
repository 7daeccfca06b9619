#pragma once
#include "Session/SessionController.h"
#include "Voice/PhoneSpeechClient.h"

#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// Reading aloud with the phone's own voice when the pupil chose the phone: the text goes to the
// phone's speech service, else over the control channel, and the acknowledgement watch is
// armed. A failed phone reading is reported and never repeated by the desk's own voice. The
// phone requests run on a worker of this feature, so the desk never waits for the phone.
// Main thread.
class PhoneSpeech : public SessionController {
    Q_OBJECT
public:
    explicit PhoneSpeech(SessionStore &store);
    ~PhoneSpeech() override; // waits for a phone request still under way

    void deliverPhoneSpeech(const QString &text, const std::optional<QUuid> &messageID);
    // Ends the phone reading as failed; ack: "nolink", "send", "timeout", "fail", "stop".
    void fallBackFromPhoneSpeech(const QString &ack);
    // The silence request, in the background; its answer is not used.
    void silencePhone();

    // How the phone's control port is dialled when the session link does not answer; the USB
    // iPhone through the desk's usbmuxd client unless a test gives its own.
    void setDial(std::function<int()> dial) { m_dial = std::move(dial); }
    // Speak requests whose answer has not been taken in yet.
    [[nodiscard]] int requestsUnderWay() const { return m_underWay; }

    static constexpr double speakTimeoutSec = 8;
    static constexpr double silenceTimeoutSec = 0.6;
    inline static const QString httpLine = QStringLiteral("手机原声播放中（HTTP /speech/speak）");
    inline static const QString sentLine = QStringLiteral("已发送到手机播放。");
    inline static const QString failLine = QStringLiteral("播放失败：手机未响应/朗读失败");

private:
    QCoro::Task<> deliver(QString text, std::optional<QUuid> messageID, QUuid token);
    // The phone reads for token: a new speak id (returned), the reading state, the status
    // line and the acknowledgement watch.
    QString phoneReading(const QUuid &token, const std::optional<QUuid> &messageID, const QString &line);
    [[nodiscard]] PhoneSpeechClient client() const;
    [[nodiscard]] QString gate() const;
    [[nodiscard]] bool phoneChosen() const;

    std::function<int()> m_dial;
    int m_underWay = 0;
    QThreadPool m_workers;
};
