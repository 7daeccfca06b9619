#pragma once
#include "Mentor/AnswerQrWait.h"
#include "Mentor/MentorAnswer.h"
#include "Records/ChatMessage.h"
#include "Records/DeskSettings.h"
#include "Support/Clock.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class HttpClient;
class ModelClient;

// What the answer gate reads and changes of the desk session. Main thread.
class AnswerGateDesk {
public:
    virtual ~AnswerGateDesk() = default;
    [[nodiscard]] virtual QList<ChatMessage> messages() const = 0;
    virtual void appendMessage(const ChatMessage &message) = 0;
    virtual void setStatusLine(const QString &line) = 0;
    // Opens the chat drawer (which stays shut while the phone board shows).
    virtual void openChat() = 0;
    [[nodiscard]] virtual bool solving() const = 0;
    virtual void setSolving(bool solving) = 0;
    [[nodiscard]] virtual DeskSettings settings() const = 0;
    [[nodiscard]] virtual QString apiKey() const = 0;
    // The QR sheet is open and shows this request.
    [[nodiscard]] virtual bool showsAnswerQR(const QString &requestID) const = 0;
    virtual void closeAnswerQR() = 0;
    // Returns once the saved model key is loaded, at most 4 s after the call.
    [[nodiscard]] virtual QCoro::Task<> waitForKey() = 0;
    virtual void speak(const QString &text, const QUuid &messageID) = 0;
    virtual void openInBrowser(const QUrl &url) = 0;
};

// The desk's side of the tutor's answer gate: records and submits one answer request, waits
// while its QR sheet stays open for the tutor's approval (one status request a second), then
// asks the model for the final answer and places it as a tutor-authorised bubble. One request
// is current at a time: a newer begin() retires the older one at its next check. A question
// answered once is not answered again until the desk restarts. Main thread.
class AnswerGrantLoop : public QObject {
    Q_OBJECT
public:
    using Pause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    struct Options {
        EnvMap env = Places::processEnvironment();
        QString dataRoot;                 // where "answer_requests.jsonl" is kept besides ~/.rodaza
        std::optional<QString> homeRoot;  // the home folder of ~/.rodaza; the user's by default
        Clock clock = Clock::system();
        Pause pause;                      // the wait between status requests; a real one when empty
    };

    AnswerGrantLoop(AnswerGateDesk &desk, const HttpClient &http, ModelClient &models, Options options);

    // Starts the gate for one request; returns at once. The account token and bind code are
    // read from the settings now.
    void begin(const QString &requestID, const QString &question, const QString &account,
               const std::optional<QByteArray> &imageJPEG);

    [[nodiscard]] bool isRunning() const { return m_running > 0; }

    static constexpr std::chrono::milliseconds pollEvery{1000};
    static constexpr double modelTimeout = 60;

Q_SIGNALS:
    // A gate task ended, however it ended.
    void settled();

private:
    struct Request {
        quint64 generation = 0;
        QString requestID;
        QString question;
        QString account;
        QString token;
        QString bindCode;
        std::optional<QByteArray> imageJPEG;
    };
    QCoro::Task<> run(Request request);
    QCoro::Task<AnswerQrWait::Outcome> poll(const Request &request);
    QCoro::Task<> reveal(const Request &request);
    [[nodiscard]] bool cancelled(const Request &request) const { return request.generation != m_generation; }
    [[nodiscard]] bool wanted(const Request &request) const;
    [[nodiscard]] QList<MentorAnswer::Turn> turns() const;
    void unbound(const Request &request, const QString &message);

    AnswerGateDesk &m_desk;
    const HttpClient &m_http;
    ModelClient &m_models;
    Options m_options;
    quint64 m_generation = 0;
    int m_running = 0;
    QSet<QString> m_inflight; // question keys whose answer is being written now
    QSet<QString> m_done;     // question keys answered since the desk started
};
