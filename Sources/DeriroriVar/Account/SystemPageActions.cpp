/*
 * Carries out the requests of the system page and the weekly key card, mostly by forwarding them
 * to controllers looked up on the session at each call. Where the controller is absent the call
 * does nothing, and confirmCode answers false. sendSupport is the exception: it races a request
 * against a watchdog and turns either outcome into one result.
 */
#include "Account/SystemPageActions.h"

#include "Account/AccountControl.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/TaskLimit.h"
#include "Updates/SupportSendMachine.h"

#include "Account/SettingsModelKeyActions.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

SystemPageActions::SystemPageActions(SessionStore &store)
    : SessionController(store), m_quit([] { QCoreApplication::quit(); })
{
}

void SystemPageActions::openLoginPage()
{
    if (auto *account = store().controller<AccountControl>())
        (void)account->signIn().openLoginPage();
}

QCoro::Task<bool> SystemPageActions::confirmCode(QString code)
{
    auto *account = store().controller<AccountControl>();
    if (!account)
        co_return false;
    const bool signedIn = co_await account->signIn().confirmCode(std::move(code));
    co_return signedIn;
}

void SystemPageActions::logout()
{
    if (auto *account = store().controller<AccountControl>())
        run(account->signIn().logout());
}

void SystemPageActions::quitDesk()
{
    // setQuit may hand in an empty function, and calling one would throw.
    if (m_quit)
        m_quit();
}

void SystemPageActions::openPersonalCenter()
{
    if (auto *pages = store().controller<SettingsModelKeyActions>())
        pages->openPersonalCenter();
}

QCoro::Task<AnswerRecords::FeedbackResult> SystemPageActions::sendSupport(QString message, QString account)
{
    QPointer self(this);
    // Shared ownership lets the stop handle serve both the limits given to the request and this
    // coroutine, which needs it after the watchdog fires.
    auto stopper = std::make_shared<HttpClient::Stopper>();
    // By default the request's own 35000 ms run out before the 50000 ms watchdog, which is then
    // the backstop.
    const AnswerRecords::FeedbackLimits limits{int(m_limits.request.count()), stopper};
    QCoro::Task<AnswerRecords::FeedbackResult> send =
        AnswerRecords::sendSupportFeedback(std::move(message), std::move(account), store().root(), store().env(),
                                           store().services().http(), std::nullopt, store().clock(), limits);
    const std::optional<AnswerRecords::FeedbackResult> answered =
        co_await TaskLimit::within(std::move(send), m_limits.watchdog);
    // No value means the watchdog came first; the request is stopped so that it does not run on
    // unheard.
    if (!answered) {
        stopper->stop();
        const SupportSendPaint timedOut = SupportSendMachine::timeoutPaint();
        co_return AnswerRecords::FeedbackResult{timedOut.ok, timedOut.note};
    }
    // Even a successful answer is reported as failed once this object is gone.
    if (!self)
        co_return AnswerRecords::FeedbackResult{false, SupportSendMachine::failNote};
    co_return AnswerRecords::FeedbackResult(*answered);
}

void SystemPageActions::refreshSystemKey()
{
    store().chat()->setStatusLine(systemKeyRefreshLine);
    LiveProof::appendLocked(systemKeyRefreshTrace);
    store().services().weeklyPrefetch().kick(&store(), true);
}

void SystemPageActions::run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

