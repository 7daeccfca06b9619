#pragma once
#include "Account/ModelKeyActions.h"
#include "Account/SkillKeyInstall.h"
#include "Platform/DeskAuthProbe.h"
#include "Platform/KeyboardList.h"
#include "Platform/SessionSleepHold.h"
#include "Services/MemorySecrets.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/Listening.h"
#include "Speech/PermissionControl.h"
#include "Support/RunTask.h"
#include "Support/SilentMic.h"
#include "Support/TestEnvironment.h"

#include <QHostAddress>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <utility>

// This computer's microphone, speech engine and camera as a desk with everything allowed has
// them; no device is opened.
class AllowingAuthProbe final : public DeskAuthProbe {
public:
    [[nodiscard]] DeskAuth microphone(bool) override { return DeskAuth::Authorized; }
    [[nodiscard]] DeskAuth speech() override { return DeskAuth::Authorized; }
    [[nodiscard]] DeskAuth camera(const QString &) override { return DeskAuth::Authorized; }
    void requestMicrophone(std::function<void()> answered) override { answered(); }
    void requestSpeech(std::function<void()> answered) override { answered(); }
};

// A stand-in for the login manager: every hold is refused, nothing is kept awake.
class RefusingInhibitor final : public SleepInhibitor {
public:
    void inhibit(const QString &, const QString &, Answer answer) override { answer({-1, 2}); }
};

// What a test builds a session from: a throwaway home (its data root holds the records), the
// desk's services with secrets in memory and no service reachable (a pasted model key is tried
// on loopback too), and a configuration with loopback listeners on free ports, no Avahi, no
// USB client, no logind and no old display agent, and every device permission granted without
// a device opened (the microphone is a silent one). Nothing boots by itself; a test calls
// boot() when it wants it. Secrets live in memory unless the test hands
// in a store of its own.
class SessionKit {
public:
    explicit SessionKit(std::unique_ptr<SecretStore> secretStore = nullptr)
    {
        // Nothing reaches a real service: the account service is a closed loopback port, and so
        // are the system gateway and the weekly key's credentials unless the test pointed them
        // at a loopback server of its own before making the kit.
        env.set("RODAZA_PUBLIC_URL", QStringLiteral("http://127.0.0.1:9"));
        if (!onLoopback("RODAZA_GATEWAY_BASE"))
            env.set("RODAZA_GATEWAY_BASE", QStringLiteral("http://127.0.0.1:9/v1"));
        if (!onLoopback("RODAZA_SYSTEM_CREDENTIALS_URL"))
            env.unset("RODAZA_SYSTEM_CREDENTIALS_URL");
        env.unset("DUZAVA_PUBLIC_URL");
        env.unset("RODAZA_PROVIDERS_FILE");
        // A pupil who has seen the opening guide: it does not cover the board of every view test.
        env.set("RODAZA_SKIP_OPENING_GUIDE", QStringLiteral("1"));
        // A computer that lists a mouse and no keyboard, whatever this machine lists: no key has
        // come until a test sends one.
        KeyboardList::devicesPath = env.writeFile(
            QStringLiteral("input-devices"), "N: Name=\"USB Optical Mouse\"\nH: Handlers=mouse0 event4\nB: EV=17\n\n");
        if (!secretStore) {
            auto memory = std::make_unique<MemorySecrets>();
            secrets = memory.get();
            secretStore = std::move(memory);
        }
        services = std::make_unique<DeskServices>(
            std::move(secretStore),
            std::make_unique<QSettings>(env.root() + QStringLiteral("/services.ini"), QSettings::IniFormat));
    }

    ~SessionKit() { KeyboardList::devicesPath = KeyboardList::procDevices; }
    SessionKit(const SessionKit &) = delete;
    SessionKit &operator=(const SessionKit &) = delete;

    // The data root the session reads and writes: <data home>/Zizivizo.
    [[nodiscard]] QString root() const { return env.dataHome() + QStringLiteral("/Zizivizo"); }
    // Writes a record into the data root before the session is made.
    QString writeRecord(const QString &name, const QByteArray &bytes) const
    {
        return env.writeFile(QStringLiteral("home/.local/share/Zizivizo/") + name, bytes);
    }

    [[nodiscard]] SessionStore::Config config() const
    {
        SessionStore::Config c;
        c.root = root();
        c.bootWhenIdle = false;
        c.stream.bindAddress = QHostAddress::LocalHost;
        c.stream.videoPort = 0;
        c.stream.controlPort = 0;
        c.stream.announce = false;
        c.pages.firstPort = freePort();
        c.pages.portCount = 1;
        // The study page stays on this machine, off the range a desk uses.
        c.study.host = QStringLiteral("127.0.0.1");
        c.study.firstPort = freePort();
        c.study.endPort = c.study.firstPort + 1;
        // No parent pages unless a test asks for them; then on loopback, on a free port.
        c.parentListen.enabled = false;
        c.parentListen.plan = {std::nullopt};
        c.parentListen.loopbackOnly = true;
        c.inhibitor = [] { return std::make_unique<RefusingInhibitor>(); };
        c.viewerRunner = [commands = viewerCommands](const QString &path, const QStringList &arguments,
                                                     const SeparateViewer::Done &done) {
            commands->append(path + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            done(-1);
        };
        return c;
    }

    // The same, with the boot's delayed phone work (the automatic USB connect and its wake) held
    // still: the phone hears, and the status line says, only what the test does.
    [[nodiscard]] SessionStore::Config stillBootConfig() const
    {
        SessionStore::Config c = config();
        const SessionDelay still = [](std::chrono::milliseconds, QObject *, std::function<void()>) {};
        c.phoneConnect.after = still;
        c.phoneControl.after = still;
        return c;
    }

    // The session as the app makes it: records loaded from the data root, then constructed.
    [[nodiscard]] std::unique_ptr<SessionStore> open(SessionStore::Config c) const
    {
        auto store = runTask(SessionStore::open(*services, std::move(c)));
        if (auto *permissions = store->controller<PermissionControl>())
            permissions->setProbe(std::make_shared<AllowingAuthProbe>());
        if (auto *listening = store->controller<Listening>())
            listening->setMicFactory([] { return std::make_unique<SilentMic>(); });
        // A model key said or pasted in the chat is tried at a closed loopback port, not at its
        // vendor; a test of that road points it at a server of its own.
        if (auto *keys = store->controller<SkillKeyInstall>())
            keys->setAddress([](const QString &) { return QStringLiteral("http://127.0.0.1:9/v1"); });
        // A fresh home has no key: the first-run sheet would come up over the board a few seconds
        // in, in the middle of a slow view test. A test of that sheet sets its own delay.
        if (auto *keys = store->controller<ModelKeyActions>())
            keys->setFirstRunDelay(std::chrono::hours(1));
        return store;
    }
    [[nodiscard]] std::unique_ptr<SessionStore> open() const { return open(config()); }

    TestEnvironment env;
    MemorySecrets *secrets = nullptr; // the in-memory store, when the kit made it
    std::unique_ptr<DeskServices> services;
    // The old display agent's retirement commands the session ran.
    std::shared_ptr<QStringList> viewerCommands = std::make_shared<QStringList>();

private:
    // Whether the variable names an address on this machine.
    static bool onLoopback(const char *name)
    {
        const QUrl url(qEnvironmentVariable(name));
        return url.isValid()
            && (url.host() == QStringLiteral("localhost") || QHostAddress(url.host()).isLoopback());
    }
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
};
