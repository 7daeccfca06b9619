#pragma once
#include "Mentor/AnswerRecords.h"
#include "Session/SessionController.h"

#include <QString>
#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

// What the settings window's system page and the weekly key card ask of the session: the
// account card's sign-in by the web page or a typed code, sign-out, quitting the desk (the
// sign-in stays), the account's personal centre, the support message raced against its
// watchdog, and a forced weekly key fetch. Main thread.
class SystemPageActions : public SessionController {
    Q_OBJECT
public:
    // How long a support send may take: the card gives up after watchdog; the request itself
    // after request. Tests make both short.
    struct SupportLimits {
        std::chrono::milliseconds watchdog{50000};
        std::chrono::milliseconds request{35000};
    };

    explicit SystemPageActions(SessionStore &store);

    // Opens the web sign-in page in the browser.
    void openLoginPage();
    // True once the six-digit code signed in; false, with the complaint in the status line,
    // otherwise.
    [[nodiscard]] QCoro::Task<bool> confirmCode(QString code);
    // Clears the sign-in here and in the services; the status line says so.
    void logout();
    // Ends the desk; the sign-in stays on disk.
    void quitDesk();
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    // "改手机号和密码": the account's personal centre in the browser.
    void openPersonalCenter();

    // The first of the request and the watchdog: (ok, note). The loser is stopped and never
    // heard of; a send this session no longer exists for fails.
    [[nodiscard]] QCoro::Task<AnswerRecords::FeedbackResult> sendSupport(QString message, QString account);
    void setSupportLimits(SupportLimits limits) { m_limits = limits; }

    // "重新申请": asks the service for a fresh weekly key now, even when the cached one is good.
    void refreshSystemKey();

    inline static const QString systemKeyRefreshLine = QStringLiteral("正在重新申请系统保底 Key…");
    inline static const QString systemKeyRefreshTrace = QStringLiteral("status system-key refresh force=1\n");

private:
    void run(QCoro::Task<> task);

    std::function<void()> m_quit;
    SupportLimits m_limits;
};
