/*
 * Builds the session around its loaded records, boots it once and turns transport callbacks into
 * main-thread events. The constructor fills the state objects and makes the page server, the
 * stream and the controllers; boot() then walks the boot steps, doing the store's own part of a
 * step before the controllers get it. On the way wireNetwork() sets the callbacks and only then
 * starts the page server and the stream. hop() brings callbacks to the main thread, where the
 * store updates its state or trace and raises a signal for the controllers. Keys take another
 * road, through an event filter on the application.
 */
#include "SessionStore.h"

#include "Capture/FireShotBook.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Dialog/ShortcutBook.h"
#include "Dialog/ShortcutKeys.h"
#include "Imaging/HandWorker.h"
#include "Platform/KeyboardList.h"
#include "Platform/SessionSleepHold.h"
#include "Platform/TraceText.h"
#include "Records/DeskFiles.h"
#include "Session/DeskServices.h"
#include "Session/SessionRoutines.h"
#include "Support/Epoch.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "TouchPad/PhoneModeFollow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <qcoro/qcorotask.h>

namespace {

// Reals as the trace writes them: the shortest decimal that reads back exactly (0.48, 1).
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The platform's raw authorisation numbers the permission trace line carries; speech
// recognition and capture devices number "restricted" and "denied" the other way round.
int speechStatusNumber(DeskAuth auth)
{
    // The same answer can therefore give two numbers in one trace line: Denied on both sides is
    // written as speech=1 audio=2, while Authorized is 3 for both. Unknown and Missing leave the
    // switch and give -1.
    switch (auth) {
    case DeskAuth::NotDetermined: return 0;
    case DeskAuth::Denied: return 1;
    case DeskAuth::Restricted: return 2;
    case DeskAuth::Authorized: return 3;
    case DeskAuth::Unknown:
    case DeskAuth::Missing: break;
    }
    return -1;
}

int captureStatusNumber(DeskAuth auth)
{
    switch (auth) {
    case DeskAuth::NotDetermined: return 0;
    case DeskAuth::Restricted: return 1;
    case DeskAuth::Denied: return 2;
    case DeskAuth::Authorized: return 3;
    case DeskAuth::Unknown:
    case DeskAuth::Missing: break;
    }
    return -1;
}

// The shortcut table as "settings.json" stores it: the loader hands the session a table
// already migrated in memory, while the file may still hold the old one.
std::optional<ShortcutMap::Map> storedShortcuts(const QString &root)
{
    QFile file(root + QLatin1Char('/') + DeskFiles::settingsName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Damaged JSON gives a null document, whose object is empty, so the lookup ends as "not an
    // object" and returns nothing. An empty table in the file is different: it comes back as an
    // empty map, and boot() then uses that and not the table in memory.
    const QJsonValue table = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("shortcuts"));
    if (!table.isObject())
        return std::nullopt;
    ShortcutMap::Map stored;
    const QJsonObject object = table.toObject();
    // Entries that are not strings are left out, so one bad value does not cost the rest of the
    // table.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it->isString())
            stored.insert(it.key(), it->toString());
    return stored;
}

bool isModifier(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// Keys pressed in a window that is not the desk's own stay there: Qt's widget windows (a file
// dialog, its completer list, a menu) and the phone board's window, which hands on only Escape,
// its way back to the camera.
bool isDeskKey(const QObject &window, const QKeyEvent &key)
{
    // A widget that has no native window yet returns a null handle, which can't equal the address
    // of a real window.
    for (const QWidget *widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == &window)
            return false;
    if (window.objectName() == PhoneBoardChrome::identifier)
        return key.type() == QEvent::KeyPress && key.key() == Qt::Key_Escape;
    return true;
}

// The desk's key monitor: every key press a window of the desk receives, and modifier and
// media-key releases, go to the session's controllers first; a consumed event goes no further. Each
// event is looked at once, where it reaches its window.
class KeyMonitor final : public QObject {
public:
    KeyMonitor(SessionStore &store, std::function<bool(QWindow *, const QKeyEvent &)> handle)
        : QObject(&store), m_handle(std::move(handle))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        const bool release = event->type() == QEvent::KeyRelease;
        // A filter on the application sees the event again for each object it is delivered to, so
        // only the delivery to the window itself is taken.
        if ((!press && !release) || !watched->isWindowType())
            return false;
        // The cast is valid because only KeyPress and KeyRelease get this far, and Qt sends both
        // as QKeyEvent.
        const auto &key = static_cast<const QKeyEvent &>(*event);
        // Releases matter only for modifiers (push-to-talk) and media keys (traced).
        if (release && !isModifier(key.key()) && !ShortcutKeys::mediaKeyCode(key.key()))
            return false;
        if (!isDeskKey(*watched, key))
            return false;
        return m_handle(static_cast<QWindow *>(watched), key);
    }

private:
    std::function<bool(QWindow *, const QKeyEvent &)> m_handle;
};

// Tells the secrets that the pupil acted (a press of a key, a button or a finger in any window
// of the app): a keyring that went unanswered may be asked again.
class PupilActs final : public QObject {
public:
    PupilActs(SessionStore &store, std::function<void()> acted) : QObject(&store), m_acted(std::move(acted)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The window test keeps one press from counting again at each item it is passed on to.
        if (watched->isWindowType()
            && (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::TouchBegin))
            m_acted();
        // This filter only watches; returning true would swallow the pupil's input.
        return false;
    }

private:
    std::function<void()> m_acted;
};

// Hands a transport event to the session on the main thread; dropped when the session is
// gone by then. The guard is made on the main thread when the callbacks are set, and only
// copied on the transport's threads.
template <typename Fn>
void hop(const QPointer<QObject> &guard, Fn work)
{
    // The downcast holds only for a guard made from a SessionStore, as wireParentDesk() and
    // wireStream() make theirs. A guard on any other object must go to postToMain() directly.
    postToMain(guard, [guard, work = std::move(work)]() mutable { work(*static_cast<SessionStore *>(guard.data())); });
}

} // namespace

// The records may come without a settings store; one is then made on the same root and clock.
// Member initialisers run in declaration order, so m_root must stay declared ahead of
// m_settingsStore, which reads it.
SessionStore::SessionStore(DeskServices &services, SessionRecords records, Config config, QObject *parent)
    : QObject(parent),
      m_services(services),
      m_root(config.root.isEmpty() ? DeskFiles::root() : config.root),
      m_clock(config.clock),
      m_env(config.env),
      m_settingsStore(records.store ? std::move(records.store)
                                    : std::make_unique<SettingsStore>(m_root, services.secrets(), config.clock)),
      m_engine(true, GestureEngine::legacySwitchOn(QSettings()), GestureRules::current()),
      m_viewerRunner(config.viewerRunner),
      m_handOptions(config.hands),
      m_openFolder(config.openFolder),
      m_parentListen(config.parentListen)
{
    m_records.setSettings(records.settings.settings);
    m_records.setHistory(records.history.items);
    m_cropqConsent = std::make_unique<CropqConsent>(services.cropq());
    m_parentPlain.parentRecord = records.parent.record;
    m_parentPlain.parentClock = m_clock.now();

    // Gesture clips are always recorded.
    m_engine.setClipSink(&services.clipRecorder());
    // The hold is only made here; boot() acquires it.
    m_sleepHold = std::make_unique<SessionSleepHold>(config.inhibitor ? config.inhibitor()
                                                                      : std::make_unique<LogindInhibitor>());
    // A runner or folder opener given in the config stays in use; the desktop's own is filled in
    // only where the config left it empty.
    if (!m_viewerRunner)
        m_viewerRunner = [](const QString &path, const QStringList &arguments, SeparateViewer::Done done) {
            SeparateViewer::start(path, arguments, std::move(done));
        };
    if (!m_openFolder)
        m_openFolder = [](const QString &folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    m_pages = std::make_unique<PageServer>(config.pages);
    if (config.pick) {
        StreamDeskConfig stream = config.stream;
        // A config with its own pick may still leave this function out, and then the desktop's is
        // used. The change is made on a copy, so config.stream stays as it was given.
        if (!stream.installLocalProof)
            stream.installLocalProof = StreamDeskConfig::desktop().installLocalProof;
        m_stream = std::make_unique<StreamDesk>(*config.pick, std::move(stream));
    } else {
        m_stream = std::make_unique<StreamDesk>(config.usb, config.stream);
    }

    // Connected before the controllers exist, so the store's own handling of the drawer runs ahead
    // of slots that controllers connect directly to the same signal.
    connect(&m_chat, &ChatState::chatOpenChanged, this, &SessionStore::chatOpenChanged);
    makeControllers(config);

    // A zero timer fires when the event loop next runs, after this constructor has returned, and
    // is dropped if the session is destroyed first. A caller that sets bootWhenIdle has until then
    // to call setFrameArrival().
    if (config.bootWhenIdle)
        QTimer::singleShot(0, this, [this] { boot(QStringLiteral("init")); });
}

SessionStore::~SessionStore()
{
    // Features go before the parts they use; the stream's threads end before the state they
    // report into.
    m_controllers.clear();
    m_stream.reset();
}

QCoro::Task<std::unique_ptr<SessionStore>> SessionStore::open(DeskServices &services, Config config)
{
    // The root is settled once here, so the records are loaded from the same folder the
    // constructor will use.
    if (config.root.isEmpty())
        config.root = DeskFiles::root();
    auto records = co_await SessionRecords::load(config.root, services.secrets(), services.accountSession(),
                                                 config.env, config.clock);
    // config is moved from only now, after the load has taken its own copies of env and clock.
    co_return std::make_unique<SessionStore>(services, std::move(records), std::move(config));
}

HandWorker &SessionStore::handWorker()
{
    // Made on first use, so a session in which nobody asks for it makes no worker.
    if (!m_handWorker)
        m_handWorker = std::make_unique<HandWorker>(m_handOptions, m_clock);
    return *m_handWorker;
}

void SessionStore::setFrameArrival(std::function<void(const QByteArray &)> arrival)
{
    // Takes effect only before wireStream() runs, since the stream gets a copy there. A function
    // set later is stored but sees no frames.
    m_frameArrival = std::move(arrival);
}

void SessionStore::runStep(BootStep step)
{
    for (const auto &c : m_controllers)
        c->bootStep(step);
}

void SessionStore::boot(const QString &tag)
{
    if (m_start.booted)
        return;
    // Set before the first step, so a controller that calls boot() from within a step returns at
    // once and does not start a second round.
    m_start.booted = true;

    runStep(BootStep::VideoSource);
    // Acquired ahead of the SleepHold step, so controllers acting on that step find the attempt
    // already made.
    m_sleepHold->acquire(false);
    runStep(BootStep::SleepHold);
    runStep(BootStep::ScreenLog);
    SeparateViewer::retire(m_viewerRunner);
    runStep(BootStep::RetireViewer);
    LiveProof::appendLocked(QStringLiteral("status slot4 boot\n"));
    LiveProof::appendLocked(QStringLiteral("status boot via=") + TraceText::clean(tag) + QLatin1Char('\n'));
    runStep(BootStep::BootTrace);
    runStep(BootStep::KeyLoad);
    runStep(BootStep::AccountToken);
    runStep(BootStep::ParentToken);
    runStep(BootStep::ParentFlow);
    runStep(BootStep::ParentNote);
    runStep(BootStep::ParentStore);
    runStep(BootStep::ParentClock);

    // The file's own table decides whether a migration is due. The table in memory is migrated
    // already and would report no change, which would leave the old table on disk; it serves only
    // when the file gives none.
    const auto migrated = ShortcutBook::migrate(storedShortcuts(m_root).value_or(m_records.settings().shortcuts));
    if (migrated.changed) {
        // The save below goes straight to the settings store and not through saveSettings(), so
        // settingsSaved is not raised during boot for this change.
        m_records.editSettings([&](DeskSettings &s) { s.shortcuts = migrated.map; });
        // The outcome is not looked at: the migrated table is in use either way.
        QCoro::connect(m_settingsStore->save(m_records.settings()), this, [](auto) {});
    }
    runStep(BootStep::ShortcutMigration);

    // This runs the ModeBox and CameraConfig steps itself, so controllers see those two before
    // WireNetwork. On a second call it would run neither.
    wireNetwork();
    runStep(BootStep::WireNetwork);
    runStep(BootStep::ParentRefresh);
    runStep(BootStep::ParentLink);

    const DeskSettings &s = m_records.settings();
    // The arguments go in with one arg() call, which replaces all markers in a single pass. With
    // chained calls a display name that contains "%5" would be taken for a marker.
    LiveProof::appendLocked(QStringLiteral("status boot canvas=%1 clarity=%2 rate=%3 name=%4 fire=%5 prompt=%6 l3=%7\n")
                                .arg(QString::number(s.canvasScale), s.clarity, shortest(s.speechRate), s.displayName,
                                     flag(s.fireShot), s.promptSystem, s.shortcuts.value(QStringLiteral("level3"))));
    runStep(BootStep::SettingsTrace);
    runStep(BootStep::RequestPermissions);
    runStep(BootStep::RefreshPermissions);
    runStep(BootStep::SetupGuide);
    // Traced after the permission steps, so the line shows what the controllers made of the two
    // values and not just the values a session starts with.
    LiveProof::appendLocked(QStringLiteral("status perm speech=%1 audio=%2 asr=%3\n")
                                .arg(speechStatusNumber(m_start.speechAuth))
                                .arg(captureStatusNumber(m_start.microphoneAuth))
                                .arg(m_records.settings().asrRoute));
    runStep(BootStep::PermissionTrace);

    const KeyboardList::Presence keyboard = KeyboardList::readPresence();
    // At most one of the two flags is set. Any reading other than Listed or Unknown leaves both
    // false.
    m_sheets.setKeyboardListed(keyboard == KeyboardList::Presence::Listed);
    m_sheets.setInputsUnlisted(keyboard == KeyboardList::Presence::Unknown);
    QPointer<SessionStore> weak(this);
    m_keyMonitor = new KeyMonitor(*this, [weak](QWindow *window, const QKeyEvent &event) {
        if (!weak)
            return false;
        // A key that came is a keyboard seen, whichever part of the desk takes it.
        if (event.type() == QEvent::KeyPress)
            weak->m_sheets.setSawKeyboard(true);
        // Lets controllers find out which window the key came to while handleKey() runs. The scope
        // guard clears it on both ways out, consumed or not, and checks the pointer first because
        // a handler may have ended the session.
        weak->m_keyTarget = window;
        const auto done = qScopeGuard([weak] {
            if (weak)
                weak->m_keyTarget = nullptr;
        });
        for (const auto &c : weak->m_controllers)
            if (c->handleKey(event))
                return true;
        return false;
    });
    // Qt asks the filter installed last first. PupilActs therefore sees a key before KeyMonitor
    // can consume it, and a shortcut counts as an act of the pupil too.
    if (auto *app = QCoreApplication::instance()) {
        app->installEventFilter(m_keyMonitor);
        app->installEventFilter(new PupilActs(*this, [weak] {
            if (weak)
                weak->m_services.secrets().askAgain();
        }));
    }
    runStep(BootStep::KeyMonitor);
    runStep(BootStep::SamplePage);
    runStep(BootStep::AutoUSBConnect);
}

void SessionStore::wireNetwork()
{
    if (m_start.networkWired)
        return;
    // Set before any wiring, so a second call neither replaces callbacks that may be in use nor
    // starts the stream twice.
    m_start.networkWired = true;
    LiveProof::appendLocked(QStringLiteral("status wire\n"));
    // The stream's callbacks have to be set before start(), because its threads may call them as
    // soon as it runs. The two steps in between give controllers their last turn before anything
    // arrives.
    wireParentDesk();
    wireStream();
    runStep(BootStep::ModeBox);
    runStep(BootStep::CameraConfig);
    m_pages->start();
    m_stream->start();
}

void SessionStore::wireParentDesk()
{
    const QPointer<QObject> guard(this);
    ParentDesk &desk = m_parentDesk;
    desk.onBind = [guard](const QString &phone) {
        hop(guard, [phone](SessionStore &s) { Q_EMIT s.m_events.parentBound(phone); });
    };
    desk.onGrant = [guard](const QString &word) {
        hop(guard, [word](SessionStore &s) {
            // A word that names no grant raises no signal, so controllers get valid grants only.
            if (const auto grant = ParentFlow::grantFromString(word))
                Q_EMIT s.m_events.parentGranted(*grant);
        });
    };
    desk.onRevoke = [guard] { hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.parentRevoked(); }); };
    desk.onAnswer = [guard] { hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.parentAnswered(); }); };
    desk.onPort = [guard](quint16 port) {
        hop(guard, [port](SessionStore &s) { Q_EMIT s.m_events.parentPort(port); });
    };
    desk.onListenFailed = [guard](const QString &message) {
        hop(guard, [message](SessionStore &s) { Q_EMIT s.m_events.parentListenFailed(message); });
    };
}

void SessionStore::wireStream()
{
    const QPointer<QObject> guard(this);
    StreamDesk &stream = *m_stream;
    ControlMessages &messages = stream.messages;

    messages.onFocus = [guard](const QString &text) {
        hop(guard, [text](SessionStore &s) {
            s.m_chat.setStatusLine(text);
            // Text with this opening also becomes the focus help; other focus text changes the
            // status line alone.
            if (text.startsWith(QStringLiteral("没有送到")))
                s.m_link.setFocusHelp(text);
        });
    };
    stream.onUSBDevice = [guard](bool present) {
        hop(guard, [present](SessionStore &s) { Q_EMIT s.m_events.usbDevice(present); });
    };
    const auto status = [guard](const QString &text) {
        // Logged on the calling thread before the hop, so the line is written even when the
        // session is gone by the time the hop arrives.
        LiveProof::status(TraceText::clean(text));
        hop(guard, [text](SessionStore &s) {
            s.m_link.setLinkStatus(text);
            // Compared with the full text, so this string has to change together with the wording
            // of whoever reports it.
            if (text == QStringLiteral("数据线控制已连"))
                s.m_link.setUsbDeviceSeen(true);
            // A status that begins with "iPhone" saves the settings, and saveSettings() then
            // raises settingsSaved, on which features push the camera configuration.
            if (text.startsWith(QStringLiteral("iPhone")))
                QCoro::connect(s.saveSettings(), &s, [](bool) {});
        });
    };
    stream.onStatus = status;
    messages.onStatus = status;
    // A stranger's dial changes nothing of the phone in use; the pupil is told on the status line.
    stream.onDialRefused = [guard](const QString &text) {
        hop(guard, [text](SessionStore &s) { s.m_chat.setStatusLine(text); });
    };
    // Once another phone (or none) is in use the refusal is old news; a later line stays.
    stream.onDialRefusalOver = [guard] {
        hop(guard, [](SessionStore &s) {
            if (s.m_chat.statusLine() == StreamDesk::dialRefusedNotice)
                s.m_chat.setStatusLine(QString());
        });
    };
    // Copied now: the arrival step is fixed before the transport starts.
    stream.onFrame = [arrival = m_frameArrival](const QByteArray &jpeg) {
        // Frames do not pass through hop(). The arrival function runs on the thread the stream
        // calls from and must not touch session state directly.
        if (arrival)
            arrival(jpeg);
    };
    messages.onStill = [guard](const QByteArray &jpeg, int, int, bool fallback) {
        hop(guard, [jpeg, fallback](SessionStore &s) { Q_EMIT s.m_events.stillArrived(jpeg, fallback); });
    };
    stream.onControlReady = [guard] {
        hop(guard, [](SessionStore &s) {
            // Reset before the signal, so a controller that pushes the model key in answer to
            // controlReady meets an open gate.
            s.m_modelKeyPushGate.reset();
            Q_EMIT s.m_events.controlReady();
        });
    };
    messages.onHello = [guard] { hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.hello(); }); };
    messages.onModelKeyAck = [](bool ok, bool hasKey, bool applied) {
        // Traced on the main thread even when the session is gone.
        postToMain(QPointer<QObject>(QCoreApplication::instance()), [ok, hasKey, applied] {
            LiveProof::appendLocked(QStringLiteral("status model_key-ack ok=%1 has_key=%2 applied=%3\n")
                                        .arg(flag(ok), flag(hasKey), flag(applied)));
        });
    };
    messages.onSpeakAck = [guard](const QString &id, const QString &state, const QString &reason) {
        hop(guard, [id, state, reason](SessionStore &s) { Q_EMIT s.m_events.speakAck(id, state, reason); });
    };
    messages.onGesture = [guard](const PadCommand &command) {
        hop(guard, [command](SessionStore &s) {
            // While the phone board is up, only commands that keepsCommand() lets through go on;
            // others are dropped with a trace line and are not kept for later. The test runs after
            // the hop, so it goes by the board's state at handling time, not at arrival.
            if (!s.m_link.phoneBoardActive() || PhoneModeFollow::keepsCommand(command)) {
                Q_EMIT s.m_events.gesture(command);
                return;
            }
            LiveProof::appendLocked(QStringLiteral("status drain hold board ") + TraceText::clean(command.logToken()) +
                                    QLatin1Char('\n'));
        });
    };
    stream.onPhoneMode = [guard](const QString &mode) {
        hop(guard, [mode](SessionStore &s) { Q_EMIT s.m_events.phoneMode(mode); });
    };
    stream.onPhoneBoard = [guard](const QImage &picture) {
        hop(guard, [picture](SessionStore &s) { Q_EMIT s.m_events.phoneBoard(picture); });
    };
    stream.onPhoneBoardQuiet = [guard] {
        hop(guard, [](SessionStore &s) {
            // Both flags belong to the main thread, which is why they are read inside the hop and
            // not in the callback.
            if (s.m_link.phoneBoardActive() || s.m_phone.wantPhoneBoard)
                Q_EMIT s.m_events.phoneBoardQuiet();
        });
    };
    stream.onPeerLost = [guard] { hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.peerLost(); }); };
    stream.onBothPortsRefused = [guard] {
        hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.bothPortsRefused(); });
    };
    stream.onSilentPair = [guard] { hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.silentPair(); }); };
    stream.onModeTick = [guard] { hop(guard, [](SessionStore &s) { Q_EMIT s.m_events.modeTick(); }); };
    stream.onModeFace = [guard](const ModeMenuFace &face) {
        hop(guard, [face](SessionStore &s) {
            // The card is set for the Hidden phase too, since that is how it leaves the screen;
            // only the trace line is skipped.
            s.m_link.setModeCard(face);
            if (face.phase == ModeMenuFace::Phase::Hidden)
                return;
            LiveProof::appendLocked(QStringLiteral("status mode card ") + ModeMenuFace::toString(face.phase) +
                                    QLatin1Char(' ') + TraceText::clean(face.caption) + TraceText::clean(face.toast) +
                                    QLatin1Char('\n'));
        });
    };
    stream.onModeCommit = [guard](const QString &mode, const QString &winner) {
        hop(guard, [mode, winner](SessionStore &s) { Q_EMIT s.m_events.modeCommit(mode, winner); });
    };
}

DeskSettings SessionStore::settingsForDisk() const
{
    DeskSettings disk = m_records.settings();
    // During a hearing test the live settings hold forced routes. Writing those would make them
    // permanent, so the four saved values are put back into the copy, while the live settings stay
    // forced.
    if (const auto &routes = m_speech.hearTestDiskRoutes) {
        disk.ttsRoute = routes->tts;
        disk.speakerRoute = routes->speaker;
        disk.speakerEnabled = routes->enabled;
        disk.muted = routes->muted;
    }
    return disk;
}

QCoro::Task<bool> SessionStore::saveSettings()
{
    // The session may end while the save is pending, so no member is touched after the co_await
    // until this pointer has been checked.
    QPointer self(this);
    const auto saved = co_await m_settingsStore->save(settingsForDisk());
    if (!self)
        co_return saved.written;
    // Raised when the write failed as well; a caller that needs the outcome reads the returned
    // flag.
    Q_EMIT m_events.settingsSaved();
    co_return saved.written;
}

void SessionStore::sendStagedShot(const QByteArray &jpeg, const QString &typed)
{
    // The typed text travels beside the prompt, so the receiver can still tell an empty entry from
    // a typed one: "" goes out with the solve prompt, "2a" with "2a" as its prompt.
    Q_EMIT m_events.stagedShotSend(jpeg, typed, SessionRoutines::stagedShotPrompt(typed));
}

void SessionStore::finishDrawChrome()
{
    // Returning here makes repeated calls harmless and keeps the trace to one line for each time
    // the boxes come back.
    if (!m_hands.drawHidesBoxes())
        return;
    m_hands.setDrawHidesBoxes(false);
    LiveProof::appendLocked(QStringLiteral("status draw chrome finish boxes=%1\n").arg(m_hands.boxes().size()));
}

void SessionStore::revealShotFolder(const QString &name)
{
    // Names other than these two do nothing, so no path is ever built from them.
    if (name != FireShotBook::shotFolder && name != FireShotBook::watchFolder)
        return;
    m_openFolder(DeskFiles::shotDirectory(m_root, name));
}

void SessionStore::retireImageSolve()
{
    // A fresh token makes a solve still under way out of date, so its late result can be told
    // apart and dropped. The queue mark and the notice are cleared with it, as nothing would come
    // to clear them.
    m_asks.imageSolveToken = QUuid::createUuid();
    m_chat.setSolveQueued(false);
    m_chat.setGradeNotice(QString());
}

void SessionStore::syncGestureTuning()
{
    const QString &preset = m_records.settings().gesturePreset;
    const GestureTuning row = GestureTuning::preset(GesturePresets::resolve(preset));
    // With an unchanged tuning the engine is left alone and nothing is traced, so this can be
    // called after any settings change. Two preset names that resolve to the same row count as
    // unchanged.
    if (m_engine.tuning() == row)
        return;
    m_engine.apply(row);
    LiveProof::appendLocked(QStringLiteral("status gesture preset=%1 enter=%2 hold=%3\n")
                                .arg(TraceText::clean(preset), shortest(row.pinchEnter), shortest(row.holdSeconds)));
}

bool SessionStore::gestureGateAllows()
{
    // The time comes from the session's clock and not the system's, so a clock passed in the
    // config also drives the gate.
    const auto decision = m_boxGate.allow(Epoch::secondsSince2001(m_clock.now()));
    switch (decision.kind) {
    case BoxGestureGate::Decision::Kind::Allow:
        return true;
    case BoxGestureGate::Decision::Kind::TooSoon:
        LiveProof::appendLocked(QStringLiteral("status gesture gate too-soon\n"));
        m_chat.setStatusLine(QStringLiteral("手势画框太频繁，这一次已忽略"));
        return false;
    case BoxGestureGate::Decision::Kind::Paused:
        break;
    }
    // Only the paused case gets here. With 5 seconds left the trace reads "status gesture gate
    // paused 5s", and the status line shows the same number.
    const QString seconds = QString::number(decision.seconds);
    LiveProof::appendLocked(QStringLiteral("status gesture gate paused ") + seconds + QStringLiteral("s\n"));
    m_chat.setStatusLine(QStringLiteral("连续画了太多框，手势画框先停 ") + seconds +
                         QStringLiteral(" 秒，可能是误触。鼠标不受影响。"));
    return false;
}

void SessionStore::chatOpenChanged()
{
    // The old value is swapped out before anything else because setChatOpen(false) below calls
    // this method again. When the drawer opens over the phone board, the outer call stores true
    // and closes the drawer; the inner call then finds wasOpen true and the drawer shut, and runs
    // the closing steps once.
    const bool wasOpen = std::exchange(m_chatWasOpen, m_chat.chatOpen());
    if (m_chat.chatOpen() && m_link.phoneBoardActive()) {
        // The drawer may not open over the phone board; closing runs the steps below.
        m_chat.setChatOpen(false);
        LiveProof::appendLocked(QStringLiteral("status phone board block chat open\n"));
        return;
    }
    // Only a change from open to closed goes on; opening, or a repeated signal while closed, ends
    // here.
    if (!wasOpen || m_chat.chatOpen())
        return;
    // When the drawer closes because drawing began, a solve under way keeps its token and its
    // result is still wanted.
    if (!m_picture.closingChatForDraw)
        retireImageSolve();
    m_chat.setChatShot(std::nullopt);
    // A fresh machine and a zero delta keep a half-finished scroll from carrying over into the
    // next time the drawer opens.
    m_chatGesture = ChatGestureMachine();
    m_chat.setChatGestureScrollDelta(0);
}
