#include "DeskApp.h"

#include "Ask/AskPipeline.h"
#include "Platform/BusReach.h"
#include "Platform/ProcessEnd.h"
#include "Platform/QtChinese.h"
#include "Platform/SceneGraphChoice.h"
#include "Platform/SoundReach.h"
#include "Platform/SoundServer.h"
#include "Platform/XReplies.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Shell/DeskPhoneBoard.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Study/StudyProcessService.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"
#include "Views/DeskWeb.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <unistd.h>

namespace DeskApp {

namespace {

// What the session's parts still hold for the disk, written now on this thread, as their
// teardown would: the held questions (a restore under way included), the study record and the
// settings Qt keeps.
void keepRecords(SessionStore &session, DeskServices &services)
{
    if (auto *ask = session.controller<AskPipeline>())
        ask->keepHeld();
    if (auto *study = session.controller<StudyProcessService>()) {
        if (const std::shared_ptr<StudyProcessEngine> engine = study->engine())
            engine->log().flush();
    }
    services.keepSettings();
}

} // namespace

int run(int argc, char *argv[])
{
    // Before the application object; the web engine itself starts with the first page shown.
    DeskWeb::prepareProcess();
    const bool busSilent = BusReach::prepareProcess();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tamrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tamrel.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Zizivizo"));
    QCoreApplication::setApplicationVersion(DeskVersion::marketing());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("voze"));
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tamrel.zizivizo.mac"));
    // The desk speaks Chinese, so do Qt's own dialogs and menus.
    QtChinese::install(app);
    // The sound server is met off the main thread from the start; by the time the session asks
    // for the microphone, a server that answers has.
    SoundReach::begin();
    SoundServer::begin();
    // Before the first window: a machine whose OpenGL draws on the processor draws with Qt
    // Quick's own software renderer.
    (void)SceneGraphChoice::apply();
    // The window's first cursor would otherwise ask the X server on the main thread.
    XReplies::warmCursors();

    LiveProof::appendLocked(QStringLiteral("status app start version=%1 build=%2 pid=%3\n")
                                .arg(DeskVersion::marketing(), DeskVersion::buildNumber())
                                .arg(::getpid()));
    if (busSilent)
        LiveProof::status(QStringLiteral("session bus silent; the desk runs without it"));

    const QStringList arguments = QCoreApplication::arguments();
    // Outlives the services and the session, so its quit-time steps still reach them.
    ZizivizoAppDelegate delegate;
    // A second desk hands its links to the first and ends before anything heavy is made.
    if (!delegate.willFinishLaunching(arguments))
        return app.exec();

    // Made once, after the names the settings go by, and gone only after the window.
    DeskServices services;
    ZizivizoAppDelegate::setServices(&services);
    // The desk's voices load in the background from now on, so the catalogue has them later.
    (void)services.capabilityHub().extraLocalItems();
    // The records are read before anything shows; the session boots once, whichever of its
    // three callers comes first.
    // The phone board's window outlives the session that shows it.
    DeskPhoneBoard board;
    SessionStore::Config config;
    config.pick = &services.phonePick();
    board.prepare(config);
    const std::unique_ptr<SessionStore> session = QCoro::waitFor(SessionStore::open(services, std::move(config)));
    board.attach(*session);
    ZizivizoAppDelegate::setSession(session.get());
    delegate.keepRecordsAtQuit([&store = *session, &services] { keepRecords(store, services); });
    delegate.didFinishLaunching(arguments);

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    if (!engine.rootObjects().isEmpty())
        delegate.adoptMainWindow(qobject_cast<QWindow *>(engine.rootObjects().first()));

    const int code = app.exec();
    // The quit's steps write the records; the teardown after them writes nothing, and on a busy
    // machine it held the process and its single-instance lock for seconds (the web engine's
    // end, the window's, the joins of the services' threads), so the process ends here.
    delegate.willTerminate();
    ProcessEnd::endNow(code);
}

} // namespace DeskApp
