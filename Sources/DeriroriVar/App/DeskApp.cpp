#include "DeskApp.h"

#include "Clients/AccountSignIn.h"
#include "Session/AccountControl.h"
#include "Session/OrientWatch.h"
#include "Session/OrientationGate.h"
#include "Session/SessionStore.h"
#include "Shell/DeskMenuBar.h"
#include "Shell/DeskServices.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"
#include "Views/DeskWeb.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace DeskApp {

int run(int argc, char *argv[])
{
    // Before the application object; the web engine itself starts with the first page shown.
    DeskWeb::prepareProcess();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tamrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tamrel.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Zizivizo"));
    QCoreApplication::setApplicationVersion(DeskVersion::marketing());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("voze"));

    LiveProof::appendLocked(QStringLiteral("status app start version=%1 build=%2 pid=%3\n")
                                .arg(DeskVersion::marketing(), DeskVersion::buildNumber())
                                .arg(::getpid()));

    // Made once, after the names the settings go by, and gone only after the window.
    DeskServices services;
    // The crop-quality record takes its saved consent and sends what is due since last time.
    services.cropq().start();
    // The desk's voices load in the background from now on, so the catalogue has them later.
    (void)services.capabilityHub().extraLocalItems();
    // The records are read before anything shows; the session boots once, whichever of its
    // three callers comes first.
    SessionStore::Config config;
    config.pick = &services.phonePick();
    const std::unique_ptr<SessionStore> session = QCoro::waitFor(SessionStore::open(services, std::move(config)));
    ZizivizoAppDelegate::setSession(session.get());
    QTimer::singleShot(0, session.get(), [s = session.get()] { s->boot(QStringLiteral("launch")); });
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    DeskMenuBar::shared().install();
    // After the launch boot: the hand watch runs from now on, the phone and the views take the
    // saved rotation, and only one desk window stays.
    QTimer::singleShot(0, session.get(), [s = session.get()] {
        if (auto *watch = s->controller<OrientWatch>())
            watch->start();
        OrientationGate::apply(*s);
        DeskWindowGate::closeDuplicateDeskWindows();
    });
    // A sign-in link xdg-open started the desk with waits in the pending-link file for the
    // sign-in's poll, the other links go to the session's sign-in; handing them to a desk that
    // already runs is the single instance's work.
    const QStringList links = AccountSignIn::keepLinkArguments(QCoreApplication::arguments(), services.accountSession());
    if (auto *account = session->controller<AccountControl>())
        account->openLinks(links);
    const int code = app.exec();
    DeskMenuBar::shared().remove();
    return code;
}

} // namespace DeskApp
