/*
 * Carries out page actions by handing them to other controllers of the session, looked up at each
 * call, so a missing controller turns the action into a no-op or a false answer. Sending a support
 * message is the one flow with its own state: the request task and a watchdog race, and a
 * heap-held reply box joins them.
 */
#include "Session/SystemPageActions.h"

#include "Session/AccountControl.h"
#include "Session/SessionStore.h"
#include "Shell/DeskServices.h"
#include "Support/LiveProof.h"
#include "Updates/SupportSendMachine.h"

#include "Session/SettingsModelKeyActions.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

#include <qcoro/qcorosignal.h>

namespace {

// Where the support request leaves its answer; an answer after the watchdog lands in a box
// nobody reads.
class SupportReplyBox : public QObject {
    Q_OBJECT
public:
    bool done = false;
    AnswerRecords::FeedbackResult result;
Q_SIGNALS:
    void finished();
};

} // namespace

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

// Calls the handler the constructor set to end the application; an empty handler makes this do
// nothing.
void SystemPageActions::quitDesk()
{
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
    // The wait below may outlast this object, so after it only locals are used and self tells
    // whether the object is still there.
    QPointer self(this);
    auto stopper = std::make_shared<HttpClient::Stopper>();
    const AnswerRecords::FeedbackLimits limits{int(m_limits.request.count()), stopper};
    auto *box = new SupportReplyBox;
    const auto settle = [box](const AnswerRecords::FeedbackResult &result) {
        // Result and done are stored before the signal, because the waiting coroutine reads both
        // once it resumes.
        box->result = result;
        box->done = true;
        Q_EMIT box->finished();
    };
    QCoro::connect(AnswerRecords::sendSupportFeedback(std::move(message), std::move(account), store().root(),
                                                      store().env(), store().services().http(), std::nullopt,
                                                      store().clock(), limits),
                   box, settle);
    // A request that finished at once has already emitted, and waiting for that signal now would
    // last until the watchdog.
    if (!box->done)
        (void)co_await qCoro(box, &SupportReplyBox::finished, m_limits.watchdog);
    // The flag decides, not the wait's return value, so both the immediate and the awaited answer
    // take the same path.
    const bool answered = box->done;
    const AnswerRecords::FeedbackResult result = box->result;
    // Deleted later rather than here: the answer may arrive while the box is emitting.
    box->deleteLater();
    if (!answered) {
        // Signals the abandoned request to stop through the stopper it shares via limits.
        stopper->stop();
        const SupportSendPaint timedOut = SupportSendMachine::timeoutPaint();
        co_return AnswerRecords::FeedbackResult{timedOut.ok, timedOut.note};
    }
    if (!self)
        co_return AnswerRecords::FeedbackResult{false, SupportSendMachine::failNote};
    co_return result;
}

void SystemPageActions::refreshSystemKey()
{
    // The line is shown before the prefetch is kicked, and its outcome is not looked at here.
    store().chat()->setStatusLine(systemKeyRefreshLine);
    LiveProof::appendLocked(systemKeyRefreshTrace);
    store().services().weeklyPrefetch().kick(&store(), true);
}

void SystemPageActions::run(QCoro::Task<> task)
{
    // Callers return without waiting for the task, and its completion triggers nothing.
    QCoro::connect(std::move(task), this, [] {});
}

#include "SystemPageActions.moc"
