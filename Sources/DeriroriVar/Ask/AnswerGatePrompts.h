#pragma once
#include "Clients/AnswerGrantLoop.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Where the parent or tutor answer gate stands, as the pupil sees it: the waiting bubble while
// a parent has been asked, the QR sheet a tutor scans to approve one answer, and the gate's
// request, wait and reveal (AnswerGrantLoop) run against the session.
class AnswerGatePrompts : public SessionController, private AnswerGateDesk {
    Q_OBJECT
public:
    // How a page is opened in the pupil's browser; the desktop's own opener unless given.
    using OpenURL = std::function<void(const QUrl &url)>;
    explicit AnswerGatePrompts(SessionStore &store);
    void setOpenURL(OpenURL openURL) { m_openURL = std::move(openURL); }

    // Adds the parent-waiting bubble unless one is in the transcript already, and opens the
    // drawer.
    Q_INVOKABLE void ensureWaitingBubble();
    // Shows the QR sheet of one request: the approval page's address (the identifier
    // percent-encoded in it), the identifier itself and the code (none when it cannot be
    // drawn).
    Q_INVOKABLE void presentAnswerQR(const QString &requestId);
    Q_INVOKABLE void closeAnswerQR() override;
    // Starts the gate for a request whose QR sheet shows; a newer one retires the older.
    void beginAnswerGrant(const QString &requestID, const QString &question, const QString &account,
                          const std::optional<QByteArray> &imageJPEG);

    [[nodiscard]] AnswerGrantLoop &grants() { return m_grants; }

Q_SIGNALS:
    // A tutor-released answer is to be read aloud; the read-aloud feature takes it.
    void speakRequested(const QString &text, const QUuid &messageID, bool forceComputer);

private:
    [[nodiscard]] QList<ChatMessage> messages() const override;
    void appendMessage(const ChatMessage &message) override;
    void setStatusLine(const QString &line) override;
    void openChat() override;
    [[nodiscard]] bool solving() const override;
    void setSolving(bool solving) override;
    [[nodiscard]] DeskSettings settings() const override;
    [[nodiscard]] QString apiKey() const override;
    [[nodiscard]] bool showsAnswerQR(const QString &requestID) const override;
    [[nodiscard]] QCoro::Task<> waitForKey() override;
    void speak(const QString &text, const QUuid &messageID) override;
    void openInBrowser(const QUrl &url) override;

    OpenURL m_openURL;
    AnswerGrantLoop m_grants;
};
