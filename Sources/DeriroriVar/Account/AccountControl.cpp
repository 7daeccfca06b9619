#include "Account/AccountControl.h"

#include "Account/ModelKeyActions.h"
#include "Ask/AskPipeline.h"
#include "Chat/LLMDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QPointer>
#include <QUrl>

namespace {

AccountSignIn::Config signInConfig(const SessionStore &store)
{
    AccountSignIn::Config config;
    config.env = store.env();
    config.clock = store.clock();
    return config;
}

} // namespace

AccountControl::AccountControl(SessionStore &store)
    : SessionController(store),
      m_signIn([&store](const auto &change) { store.records()->editSettings(change); },
               store.services().accountSession(), store.services().accountCheck(), signInConfig(store), this)
{
    DeskServices &services = store.services();
    m_signIn.hooks.saveSettings = [this, &store] { QCoro::connect(store.saveSettings(), this, [](bool) {}); };
    m_signIn.hooks.kickPrefetch = [&services, &store] { services.weeklyPrefetch().kick(&store, false); };
    m_signIn.hooks.signedOut = [this, &services] { run(services.signOut()); };

    connect(&m_signIn, &AccountSignIn::statusLine, this,
            [&store](const QString &text) { store.chat()->setStatusLine(text); });
    connect(&m_signIn, &AccountSignIn::heldAccountChanged, this,
            [this] { this->store().sheets()->setHeldAccount(m_signIn.heldAccount()); });
    // Every run kicked for this session ends here: the views showing the key redraw.
    connect(&services.weeklyPrefetch(), &SystemFallbackPrefetch::finished, this,
            [&store](const SystemFallbackPrefetch::Outcome &outcome, bool showLine) {
                store.records()->setSystemKeyTick(store.records()->systemKeyTick() + 1);
                // No weekly key is news only when nothing else answers, and the pupil's own
                // key does. Decided here and now: a route read would outlive its session.
                const bool ownKey = !Text::trimmed(store.start().apiKey).isEmpty();
                // Nor over the line asking for the pupil's own key, which says more.
                const bool askingOwn = ModelKeyActions::asksForOwnKey(store.chat()->statusLine());
                if (showLine && !((ownKey || askingOwn) && outcome.line == LLMDefaults::chatMissing))
                    store.chat()->setStatusLine(outcome.line);
            });
    connect(&services.weeklyPrefetch(), &SystemFallbackPrefetch::finished, this, &AccountControl::heardOnToken);
    // Any other call of the account's refusing the token says the same, whenever it comes.
    connect(&services.prefsSync(), &AccountPrefsSync::tokenRefused, this, &AccountControl::heardRefusal);
    connect(&services.providerPicks(), &AccountProvidersClient::tokenRefused, this, &AccountControl::heardRefusal);
    connect(store.records(), &RecordsState::settingsChanged, this, &AccountControl::noteRefusal);
    services.secrets().whenAnswering(this, [this] { run(adoptLateLogin()); });
}

void AccountControl::bootStep(BootStep step)
{
    if (step == BootStep::AccountToken)
        run(startUp());
}

void AccountControl::openLinks(const QStringList &links)
{
    m_links += links;
    if (m_started)
        run(applyLinks());
}

QCoro::Task<> AccountControl::startUp()
{
    co_await m_signIn.seedAccountTokenIfNeeded();
    (void)co_await m_signIn.adoptDesktopLogin();
    m_signIn.startPendingPoll();
    m_started = true;
    co_await applyLinks();
}

QCoro::Task<> AccountControl::adoptLateLogin()
{
    const AskPipeline::LateLoad late(store().controller<AskPipeline>());
    // A token the keyring kept from before a sign-out of this run stays out. Signed in by the
    // file's word alone, the token is still to come.
    if (!m_started || m_signIn.signOuts() != 0 || !Text::trimmed(store().records()->settings().accountToken).isEmpty())
        co_return;
    QPointer self(this);
    if (!co_await m_signIn.adoptDesktopLogin() || !self)
        co_return;
    store().services().account().setToken(store().records()->settings().accountToken);
    // What waited for the token at start runs with it now; a held question does not wait for
    // the account's choices.
    run(store().services().syncAccount());
}

QCoro::Task<> AccountControl::applyLinks()
{
    while (!m_links.isEmpty()) {
        const QUrl link(m_links.takeFirst());
        (void)co_await m_signIn.handleOpenURL(link);
    }
}

void AccountControl::heardOnToken(const SystemFallbackPrefetch::Outcome &outcome)
{
    // A run that began before the token changed speaks of the token before.
    const bool sameToken = !m_tokenMovedInRun;
    m_tokenMovedInRun = false;
    const QString token = Text::trimmed(store().records()->settings().accountToken);
    if (outcome.status == QLatin1String("auth_required") && sameToken && !token.isEmpty()) {
        refuse(token, QStringLiteral("weekly-key"));
    } else if (outcome.status == QLatin1String("refreshed") && sameToken) {
        m_refusedToken.clear();
    }
    noteRefusal();
}

void AccountControl::heardRefusal(const QString &token)
{
    // Only of the token the settings hold now: one a sign-in replaced meanwhile says nothing.
    const QString now = Text::trimmed(store().records()->settings().accountToken);
    if (now.isEmpty() || Text::trimmed(token) != now)
        return;
    refuse(now, QStringLiteral("account"));
    noteRefusal();
}

void AccountControl::refuse(const QString &token, const QString &call)
{
    m_refusedToken = token;
    LiveProof::appendLocked(QStringLiteral("status account refused status=auth_required call=%1\n").arg(call));
    store().chat()->setStatusLine(refusedLine);
}

void AccountControl::noteRefusal()
{
    const QString token = Text::trimmed(store().records()->settings().accountToken);
    if (token != m_heardToken && store().services().weeklyPrefetch().isRunning())
        m_tokenMovedInRun = true;
    m_heardToken = token;
    const bool refused = !token.isEmpty() && token == m_refusedToken;
    if (refused == m_refused)
        return;
    m_refused = refused;
    Q_EMIT refusedChanged();
}

void AccountControl::run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}
