/*
 * Points the process environment at a temporary folder, builds the services on it, then opens a
 * session over them and blocks until it is there. A benchmark works on the session directly
 * afterwards; askOwnVendor is an optional later step that turns its questions to a model server on
 * a local port. The environment is shared by the whole process, so a second desk redirects it to
 * its own folder.
 */
#pragma once
#include "Platform/SessionSleepHold.h"
#include "Services/MemorySecrets.h"
#include "Speech/DialogSkillsControl.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

// A session as the app makes it, on a throwaway home with secrets in memory, loopback
// listeners on free ports and no service reachable; not booted.
struct BenchDesk {
    class NoInhibitor final : public SleepInhibitor {
    public:
        // Answers inside the call itself with a fixed value, so the callback has run by the time
        // this returns.
        void inhibit(const QString &, const QString &, Answer answer) override { answer({-1, 2}); }
    };

    // The order of these members matters: they are destroyed in reverse, so the session goes
    // first, then the services it was opened on, and the folder last.
    QTemporaryDir home;
    std::unique_ptr<DeskServices> services;
    std::unique_ptr<SessionStore> session;

    BenchDesk()
    {
        // Set before the services and the session are made, so that whatever they read while
        // opening already names the temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
        qputenv("ZIZIVIZO_LIVE_DIR", QFile::encodeName(home.path()));
        qputenv("RODAZA_HOME", QFile::encodeName(home.filePath(QStringLiteral("rodaza"))));
        qputenv("RODAZA_PUBLIC_URL", "http://127.0.0.1:9");
        services = std::make_unique<DeskServices>(
            std::make_unique<MemorySecrets>(),
            std::make_unique<QSettings>(home.filePath(QStringLiteral("services.ini")), QSettings::IniFormat));
        SessionStore::Config config;
        config.root = home.filePath(QStringLiteral("data/Zizivizo"));
        config.bootWhenIdle = false;
        config.stream.bindAddress = QHostAddress::LocalHost;
        config.stream.videoPort = 0;
        config.stream.controlPort = 0;
        config.stream.announce = false;
        config.pages.portCount = 0;
        config.inhibitor = [] { return std::make_unique<NoInhibitor>(); };
        config.viewerRunner = [](const QString &, const QStringList &, const SeparateViewer::Done &done) { done(-1); };
        // waitFor runs an event loop until the coroutine ends, so an application object must exist
        // before a desk is made.
        session = QCoro::waitFor(SessionStore::open(*services, config));
    }

    // Questions go to the pupil's own model at a loopback vendor, key loaded; the dialog
    // skills keep their choices in the throwaway home.
    void askOwnVendor(quint16 port)
    {
        qputenv("RODAZA_CAP_HUB", "0");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        session->records()->editSettings([&](DeskSettings &s) {
            s.modelPreset = QStringLiteral("custom");
            s.modelBase = QStringLiteral("http://localhost:%1/v1").arg(port);
            s.modelName = QStringLiteral("own-model");
        });
        session->start().apiKey = QStringLiteral("sk-own");
        session->records()->setKeyReady(true);
        session->start().keyLoadStarted = true;
        // The path is captured by value, so the factory stays usable after this function returns.
        session->controller<DialogSkillsControl>()->setDefaults([path = home.filePath(QStringLiteral("skills.ini"))] {
            return std::make_unique<QSettings>(path, QSettings::IniFormat);
        });
    }
};
