#include "Shell/ZizivizoAppDelegate.h"

#include "Account/AccountControl.h"
#include "Account/SystemPageActions.h"
#include "Board/KeyboardShortcuts.h"
#include "Clients/AccountSession.h"
#include "Clients/AccountSignIn.h"
#include "Clients/SignInLinks.h"
#include "Drawer/ChatActions.h"
#include "Drawer/ConversationArchive.h"
#include "Orientation/OrientWatch.h"
#include "Orientation/OrientationGate.h"
#include "PhoneLink/LinkStateFile.h"
#include "Platform/SessionSleepHold.h"
#include "Records/DeskSettings.h"
#include "Services/SecretStore.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Shell/DeskLoginLaunch.h"
#include "Shell/DeskMenuBar.h"
#include "Shell/DeskPhoneBoard.h"
#include "Shell/DeskWakeMonitor.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/QuitSignals.h"
#include "Shell/SingleInstance.h"
#include "Support/ChildProcess.h"
#include "Support/LiveProof.h"
#include "Support/SocketIO.h"
#include "Support/Text.h"
#include "Transport/PeerLoginClient.h"
#include "Transport/PhoneBatteryMonitor.h"
#include "Transport/PhoneBatteryProbe.h"
#include "Transport/PhoneByeClient.h"
#include "Transport/PhonePick.h"
#include "Transport/StreamDesk.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// The window-closed trace stays silent this long after the launch.
constexpr qint64 closeTraceQuietMs = 8000;
constexpr int mainWindowTries = 5;
constexpr auto mainWindowWait = std::chrono::milliseconds(400);
constexpr int duplicateCloseDelayMs = 3000;
// The launch hand-off to a desk found on the bus ends this process this much later.
constexpr int handoffQuitDelayMs = 200;
// How long the quit waits for the history's last filing to reach the disk.
constexpr auto historyWriteLimit = std::chrono::milliseconds(800);

QPointer<SessionStore> &sharedSession()
{
    static QPointer<SessionStore> session;
    return session;
}

DeskServices *&sharedServices()
{
    static DeskServices *services = nullptr;
    return services;
}

qint64 monotonicMs()
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// A second desk keeps no secrets; it only leaves its links in the pending-link file.
class NoSecrets final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<bool> write(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> remove(QString, QString) override { co_return false; }
};

void storePending(const QStringList &links)
{
    if (DeskServices *services = ZizivizoAppDelegate::services()) {
        for (const QString &link : links)
            services->accountSession().writePendingURI(link);
        return;
    }
    NoSecrets none;
    const AccountSession pending(none);
    for (const QString &link : links)
        pending.writePendingURI(link);
}

// Links another desk handed over: "rodaza:" ones wait in the pending-link file for the
// sign-in; the file keeps no other kind, so those ("vorn:") go to the sign-in at once rather
// than being lost.
void forwardedLinks(const QStringList &links)
{
    DeskServices *services = ZizivizoAppDelegate::services();
    if (!services)
        return storePending(links);
    const QStringList others = AccountSignIn::keepLinkArguments(links, services->accountSession());
    SessionStore *s = ZizivizoAppDelegate::session();
    if (auto *account = s ? s->controller<AccountControl>() : nullptr; account && !others.isEmpty())
        account->openLinks(others);
}

// The peer login over the cable, on the session's settings: the client edits a copy that
// follows the session's, and what it changed goes back into the session when it saves.
class DeskPeerLogin final : public QObject {
public:
    DeskPeerLogin(SessionStore &store, USBMux &usb)
        : QObject(&store)
        , m_settings(store.records()->settings())
        , m_client(usb, store.services().accountSession(), m_settings, store.services().http(), config(store), this)
    {
        RecordsState *records = store.records();
        connect(records, &RecordsState::settingsChanged, this, [this, records] { m_settings = records->settings(); });
        m_client.saveSettings = [this, &store] {
            const DeskSettings taken = m_settings;
            store.records()->editSettings([&taken](DeskSettings &s) {
                s.accountEmail = taken.accountEmail;
                s.accountToken = taken.accountToken;
                s.signedIn = taken.signedIn;
            });
            QCoro::connect(store.saveSettings(), this, [](bool) {});
        };
        m_client.onStatus = [&store](const QString &line) { store.chat()->setStatusLine(line); };
        m_client.onTaken = [&store] { store.services().weeklyPrefetch().kick(&store, false); };
        if (auto *account = store.controller<AccountControl>()) {
            account->signIn().hooks.noteLogin = [this](const QString &token, const QString &email) {
                QCoro::connect(m_client.noteLogin(token, email), this, [] {});
            };
        }
    }

    // After the stream has started, so the session link exists.
    void start(StreamDesk &stream)
    {
        m_client.link = stream.sessionLink();
        m_client.start();
    }

private:
    static PeerLoginClient::Config config(SessionStore &store)
    {
        PeerLoginClient::Config c;
        c.env = store.env();
        c.clock = store.clock();
        if (AndroidReverse *adb = store.stream().android())
            c.adbState = [adb] { return adb->state(); };
        return c;
    }

    DeskSettings m_settings;
    PeerLoginClient m_client;
};

DeskPeerLogin *peerLoginOf(SessionStore &store)
{
    for (QObject *child : store.children()) {
        if (auto *found = dynamic_cast<DeskPeerLogin *>(child))
            return found;
    }
    return nullptr;
}

// The served phone's battery, read with the probe of the session's phone pick.
PhoneBatteryMonitor *batteryFor(SessionStore &store)
{
    StreamDesk &stream = store.stream();
    // A listing client of its own, so the background reading never touches the desk's.
    std::shared_ptr<const USBMux> lister;
    if (stream.usb()) {
        USBMux::Config listing = stream.usb()->config();
        listing.adbDeviceUp = {};
        lister = std::make_shared<const USBMux>(std::move(listing));
    }
    PhonePick *pick = stream.pick(); // outlives the session
    PhoneBatteryProbe::Config config = PhoneBatteryProbe::Config::system();
    config.currentTarget = [pick](const QStringList &serials) {
        return pick ? pick->currentTarget(serials) : PhoneLinkTarget::resolve(QString(), serials, {});
    };
    config.iphoneSerials = [lister] { return lister ? lister->usbSerials() : QStringList(); };
    config.preferredUSBSerial = [lister] { return lister ? lister->usbSerialNumber().value_or(QString()) : QString(); };
    auto probe = std::make_shared<const PhoneBatteryProbe>(std::move(config));
    const Clock clock = store.clock();
    return new PhoneBatteryMonitor([probe] { return probe->read(); },
                                   [clock] { return double(clock.now().toMSecsSinceEpoch()) / 1000.0; }, &store);
}

PhoneByeRoutes byeRoutes(SessionStore &store)
{
    StreamDesk &stream = store.stream();
    PhoneByeRoutes routes;
    routes.link = stream.sessionLink();
    routes.usb = stream.usb();
    if (AndroidReverse *adb = stream.android()) {
        routes.adb.deviceUp = [adb] { return adb->state().adbDeviceUp; };
        routes.adb.localPort = AndroidReverse::drainPort;
    }
    return routes;
}

QCoro::Task<> adoptForwardedLogin(QPointer<SessionStore> store)
{
    if (!store)
        co_return;
    QPointer<AccountControl> account = store->controller<AccountControl>();
    if (!account)
        co_return;
    (void)co_await account->signIn().adoptDesktopLogin();
    if (!account)
        co_return;
    account->signIn().startPendingPoll();
    ZizivizoAppDelegate::bringDeskForward();
}

// The account as the services see it and the account's choices, each time the window shows.
QCoro::Task<> accountOnAppearance(DeskServices *services)
{
    const SavedLogin saved = co_await services->accountSession().loadSession();
    if (ZizivizoAppDelegate::services() != services)
        co_return;
    // A token the keyring has not given is unknown, not gone: the sync waits for the late
    // login, which runs it.
    if (Text::trimmed(saved.token).isEmpty() && !services->secrets().answering())
        co_return;
    services->account().setToken(saved.token);
    co_await services->syncAccount();
}

} // namespace

ZizivizoAppDelegate::ZizivizoAppDelegate(std::function<qint64()> monotonic)
    : m_monotonicMs(monotonic ? std::move(monotonic) : std::function<qint64()>(&monotonicMs))
    , m_launchedAtMs(m_monotonicMs())
{
}

ZizivizoAppDelegate::~ZizivizoAppDelegate()
{
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

QStringList ZizivizoAppDelegate::linkArguments(const QStringList &arguments)
{
    return SignInLinks::linkArguments(arguments);
}

bool ZizivizoAppDelegate::isAutoLaunch(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--auto"));
}

bool ZizivizoAppDelegate::willFinishLaunching(const QStringList &arguments)
{
    const QStringList links = linkArguments(arguments);
    SingleInstance::Listeners listeners;
    listeners.activate = [] { activateDesk(); };
    listeners.forward = [](const QVariant &uris) {
        if (uris.typeId() == QMetaType::QStringList)
            forwardedLinks(uris.toStringList());
        QCoro::connect(adoptForwardedLogin(session()), QCoreApplication::instance(), [] {});
    };
    if (SingleInstance::acquireOrHandoff(std::move(listeners))) {
        m_first = true;
        return true;
    }
    m_secondary = true;
    if (!links.isEmpty()) {
        storePending(links);
        (void)SingleInstance::post(SingleInstance::authForwardNotification, links);
        if (SingleInstance::otherRunningDesk())
            (void)SingleInstance::post(SingleInstance::activateNotification);
    }
    // Nothing else is made; no quit-time step runs in a second desk.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    return false;
}

void ZizivizoAppDelegate::didFinishLaunching(const QStringList &arguments)
{
    if (!m_first)
        return;
    // Every way out the system has (SIGTERM at shutdown, SIGHUP, Ctrl+C, the session's logout)
    // takes the quit path, so the phone is told and the quit time kept; from before the launch
    // is recorded, so no recorded launch ends without its quit time.
    QuitSignals::install([](int) { quitAction(); });
    // The X server's end (a crash, the session's end) takes the quit's steps too.
    QuitSignals::installDisplayEnd([self = QPointer(this)] {
        LiveProof::status(QStringLiteral("quit as the display went"));
        DeskWindowGate::shared().setQuitRequested();
        if (self)
            self->willTerminate();
    });
    // The saved window state of other platforms has no counterpart here: nothing to delete.
    const bool automatic = isAutoLaunch(arguments);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    LinkStateFile::update(LinkStateFile::url(), [&](LinkStateFile &state) {
        state.deskLaunchedAt = now;
        state.deskLaunchWasAuto = automatic;
        state.deskQuitAt.reset();
    });
    LiveProof::status(QStringLiteral("desk launch auto=") + (automatic ? u'1' : u'0'));
    DeskLoginLaunch::ensureDefault();
    DeskMenuBar::shared().install();
    DeskWakeMonitor::install();
    if (SessionStore *s = session())
        makeMonitors(*s);
    if (PhoneBatteryMonitor *battery = phoneBattery())
        battery->start();

    guardEndings();
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [] { quitAction(); });
    if (SessionStore *s = session()) {
        if (auto *system = s->controller<SystemPageActions>())
            system->setQuit([] { quitAction(); });
        // Ctrl+Q, as the tray menu shows it. It goes through the desk's key handler: a shortcut
        // of a Qt Quick window never matches in the widget application.
        if (auto *keys = s->controller<KeyboardShortcuts>())
            keys->hooks().quit = [] { quitAction(); };
        if (auto *account = s->controller<AccountControl>())
            account->signIn().hooks.bringDeskForward = [] { bringDeskForward(); };
    }

    consumeLaunchAuthArgs(arguments);
    // The start task runs once the event loop does, after the window has loaded.
    QTimer::singleShot(0, this, [this] { QCoro::connect(startTask(), this, [] {}); });
}

void ZizivizoAppDelegate::guardEndings()
{
    // Closing the last window never ends the desk; the tray keeps it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::instance()->installEventFilter(this);
}

void ZizivizoAppDelegate::makeMonitors(SessionStore &session)
{
    PhoneBatteryMonitor::setDesk(batteryFor(session));
    if (USBMux *usb = session.stream().usb())
        new DeskPeerLogin(session, *usb);
}

void ZizivizoAppDelegate::adoptMainWindow(QWindow *window)
{
    if (!window)
        return;
    DeskWindowGate::shared().attach(window);
    const auto appeared = [] {
        if (DeskServices *services = ZizivizoAppDelegate::services())
            QCoro::connect(accountOnAppearance(services), QCoreApplication::instance(), [] {});
    };
    connect(window, &QWindow::visibleChanged, this, [appeared](bool visible) {
        if (visible)
            appeared();
    });
    if (window->isVisible())
        appeared();
}

void ZizivizoAppDelegate::consumeLaunchAuthArgs(const QStringList &arguments)
{
    const QStringList links = linkArguments(arguments);
    if (links.isEmpty())
        return;
    storePending(links);
    if (SingleInstance::otherRunningDesk()) {
        (void)SingleInstance::post(SingleInstance::authForwardNotification, links);
        (void)SingleInstance::post(SingleInstance::activateNotification);
        QTimer::singleShot(handoffQuitDelayMs, this, [] { quitAction(); });
        return;
    }
    if (!QUrl(links.first()).isValid())
        return;
    // Applied once the session's own start-up sign-in is done.
    if (SessionStore *s = session()) {
        if (auto *account = s->controller<AccountControl>())
            account->openLinks({links.first()});
    }
}

QCoro::Task<> ZizivizoAppDelegate::startTask()
{
    QPointer self(this);
    // Telemetry: the saved consent copied into the recorder's flag, then what is due sent.
    if (DeskServices *s = services())
        s->cropq().start();
    // The study record starts with the session's boot (a second start would only confirm it);
    // the boot also adopts a waiting sign-in and starts the pending-link poll.
    if (SessionStore *s = session()) {
        s->boot(QStringLiteral("launch"));
        OrientationGate::apply(*s);
        // It keeps the session link the stream has once its loops run.
        if (DeskPeerLogin *peer = peerLoginOf(*s))
            s->stream().whenStarted(peer, [peer, &stream = s->stream()] { peer->start(stream); });
        if (auto *watch = s->controller<OrientWatch>())
            watch->start();
    }
    QTimer::singleShot(duplicateCloseDelayMs, this, [] { DeskWindowGate::closeDuplicateDeskWindows(); });
    for (int attempt = 0; attempt < mainWindowTries; ++attempt) {
        if (hasMainWindow())
            break;
        (void)openMainWindowIfMissing();
        co_await QCoro::sleepFor(mainWindowWait);
        if (!self)
            co_return;
    }
}

bool ZizivizoAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        if (m_secondary || DeskWindowGate::shared().quitRequested())
            return false;
        // No quit path asked for this ending: the desk stays, in the tray.
        DeskWindowGate::shared().hideAllProductWindows();
        LiveProof::status(QStringLiteral("terminate cancelled; stay in menu bar"));
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::Close && watched->isWindowType()) {
        const auto *window = static_cast<QWindow *>(watched);
        if (isProductWindowTitle(window->title()) && m_monotonicMs() - m_launchedAtMs > closeTraceQuietMs
            && !DeskWindowGate::shared().quitRequested())
            LiveProof::status(QStringLiteral("desk window closed; stay in menu bar"));
    }
    return false;
}

void ZizivizoAppDelegate::keepRecordsAtQuit(std::function<void()> keepRecords)
{
    m_keepRecords = std::move(keepRecords);
}

void ZizivizoAppDelegate::willTerminate()
{
    if (!m_first || m_terminated)
        return;
    m_terminated = true;
    leave(session(), m_keepRecords);
}

void ZizivizoAppDelegate::leave(SessionStore *s, const std::function<void()> &keepRecords)
{
    // Off the screen at once: what follows waits, within limits, on the phone and the services.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        window->hide();
    if (s) {
        // An answer under way is kept as a stop keeps it: the question and the words so far.
        if (auto *chat = s->controller<ChatActions>())
            chat->stopSolving();
        if (auto *archive = s->controller<ConversationArchive>(); archive && !archive->flush(historyWriteLimit))
            LiveProof::status(QStringLiteral("history not written at quit"));
        PhoneByeClient::sayByeSync(byeRoutes(*s));
    }
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    LinkStateFile::update(LinkStateFile::url(), [now](LinkStateFile &state) { state.deskQuitAt = now; });
    // On disk while the sleep hold still stands: nothing after the last traced step writes.
    if (keepRecords)
        keepRecords();
    DeskMenuBar::shared().remove();
    // No thread waits on usbmuxd, the phones or a tool any more, and the tools are gone.
    SocketIO::endWaits();
    ChildProcess::endWaits();
    // Everything is written: a desk started from now on takes the lock, though the kernel may
    // still be tearing this process down.
    SingleInstance::letGo();
    if (s)
        s->sleepHold().release();
}

void ZizivizoAppDelegate::quitAction()
{
    DeskWindowGate::shared().setQuitRequested();
    QCoreApplication::quit();
}

void ZizivizoAppDelegate::activateDesk()
{
    // While the phone board shows, only the board comes forward.
    if (!DeskPhoneBoard::orderFrontIfUp()) {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && !window->flags().testFlag(Qt::FramelessWindowHint)
                && (window->type() == Qt::Window || window->type() == Qt::Dialog)) {
                window->raise();
                window->requestActivate();
            }
        }
        (void)openMainWindowIfMissing();
    }
    LiveProof::status(QStringLiteral("single-instance activate"));
}

void ZizivizoAppDelegate::bringDeskForward()
{
    (void)openMainWindowIfMissing();
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && isProductWindowTitle(window->title())) {
            window->raise();
            window->requestActivate();
        }
    }
}

SessionStore *ZizivizoAppDelegate::session()
{
    return sharedSession().data();
}

void ZizivizoAppDelegate::setSession(SessionStore *session)
{
    sharedSession() = session;
}

DeskServices *ZizivizoAppDelegate::services()
{
    return sharedServices();
}

void ZizivizoAppDelegate::setServices(DeskServices *services)
{
    sharedServices() = services;
}

PhoneBatteryMonitor *ZizivizoAppDelegate::phoneBattery()
{
    return PhoneBatteryMonitor::desk();
}

PhoneBatteryMonitor *ZizivizoAppDelegate::makeBattery(SessionStore &session)
{
    return batteryFor(session);
}
