#include "BenchFigures.h"
#include "BoardFirstFrame.h"

#include "App/DeskApp.h"
#include "Drawer/DrawerActions.h"
#include "Session/SessionStore.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/PrivateBus.h"
#include "Support/PulseDaemon.h"
#include "Support/SilentSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// The desk app as its executable makes it, in a child process of this program, with one
// outside service at a time healthy, silent (its socket takes the connection and never
// answers) or stopped (SIGSTOP, or a socket nobody accepts on): the system bus and the session
// bus at start, the sound server at the microphone, usbmuxd at quit; and adb answering at once
// or only after 4 s (as while its server starts). Each case runs on every core and on two (as
// on a dual-core laptop, where Qt's shared pool has two threads). For each: the time to the
// board window's first frame, the main thread's longest stall from then until the quit (a call
// posted to it every 2 ms, and how long it waited), and the quit's time from the quit action
// to the end of the process.

namespace {

constexpr char childFlag[] = "--one-run";
constexpr int childLimitMs = 60000;

std::atomic<qint64> firstFrameNs{0};
std::atomic<qint64> longestStallNs{0};
std::atomic<bool> watching{false};
// Each wait of 50 ms or more, as "when after the first frame (s):how long (ms)"; main thread.
QStringList longWaits;

// From the first frame on: every 2 ms a call is posted to the main thread; the longest wait is
// kept, including one still under way.
void probeStalls(QObject *mainThreadObject)
{
    std::thread([mainThreadObject] {
        auto pending = std::make_shared<std::atomic<qint64>>(0);
        while (watching) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const qint64 now = BenchFigures::monotonicNs();
            const qint64 posted = pending->load();
            if (posted != 0) {
                // The last call has not run yet: the stall so far counts.
                qint64 seen = longestStallNs.load();
                while (now - posted > seen && !longestStallNs.compare_exchange_weak(seen, now - posted)) {
                }
                continue;
            }
            pending->store(now);
            QMetaObject::invokeMethod(
                mainThreadObject,
                [pending] {
                    const qint64 waited = BenchFigures::monotonicNs() - pending->load();
                    if (waited >= 50'000'000)
                        longWaits.append(QStringLiteral("%1:%2")
                                             .arg(double(pending->load() - firstFrameNs.load()) / 1e9, 0, 'f', 2)
                                             .arg(waited / 1'000'000));
                    qint64 seen = longestStallNs.load();
                    while (waited > seen && !longestStallNs.compare_exchange_weak(seen, waited)) {
                    }
                    pending->store(0);
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

void quitNow()
{
    watching = false;
    std::printf("first-frame-ns=%lld stall-ns=%lld quit-ns=%lld waits=%s\n", firstFrameNs.load(), longestStallNs.load(),
                BenchFigures::monotonicNs(), qPrintable(longWaits.join(u',')));
    std::fflush(stdout);
    ZizivizoAppDelegate::quitAction();
}

// After the first frame: the pupil's step for the service, a pause, then Ctrl+Q's quit action.
void play(const QString &service)
{
    watching = true;
    probeStalls(qApp);
    if (service == QStringLiteral("sound")) {
        QTimer::singleShot(1000, qApp, [] {
            if (SessionStore *session = ZizivizoAppDelegate::session())
                session->controller<DrawerActions>()->toggleMic();
        });
        QTimer::singleShot(6000, qApp, &quitNow);
        return;
    }
    QTimer::singleShot(4000, qApp, &quitNow);
}

QString childService;

void watchTheBoard()
{
    qApp->installEventFilter(new BoardFirstFrame(firstFrameNs, [service = childService] { play(service); }, qApp));
}

// A unix socket nobody ever accepts on, as a stopped daemon's: connections wait in its queue.
class UnacceptedSocket {
public:
    explicit UnacceptedSocket(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(m_fd, 64) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~UnacceptedSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UnacceptedSocket(const UnacceptedSocket &) = delete;
    UnacceptedSocket &operator=(const UnacceptedSocket &) = delete;

private:
    int m_fd = -1;
};

struct Run {
    std::optional<double> windowS; // none: no window within the child's limit
    double stallMs = 0;
    std::optional<double> quitS; // none: the quit did not end the process within the limit
    QByteArray waits;            // the waits of 50 ms or more: "s after the first frame:ms", ...
};

// adb in the child's home, where the desk looks first: it lists no phone, after delaySeconds.
void writeAdb(const QString &home, int delaySeconds)
{
    const QString folder = home + QStringLiteral("/home/Android/Sdk/platform-tools");
    QDir().mkpath(folder);
    QFile adb(folder + QStringLiteral("/adb"));
    if (!adb.open(QIODevice::WriteOnly))
        return;
    adb.write("#!/bin/sh\nsleep " + QByteArray::number(delaySeconds)
              + "\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
    adb.close();
    adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One run of the desk in a child with the given environment; usbmuxd is the socket that
// stands at /var/run/usbmuxd in the child's own mount space. twoCores: on the first two alone.
Run runOnce(const QString &program, const QString &home, const QString &service, const QString &usbmuxd,
            const QMap<QString, QString> &extra, bool twoCores)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("ZIZIVIZO_LIVE_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("RODAZA_HOME"), home + QStringLiteral("/rodaza"));
    env.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("0"));
    env.remove(QStringLiteral("DUZAVA_PUBLIC_URL"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A network, process and mount space of its own: /run is a fresh folder there, with usbmuxd's
    // socket standing in it. Whatever the desk started (the adb server of its first look) ends with
    // the space, also when a stuck run is killed.
    const QString script = QStringLiteral("mount -t tmpfs none /run && ln -s \"$1\" /run/usbmuxd && shift && exec \"$@\"");
    QStringList command{QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--pid"), QStringLiteral("--mount"),
                        QStringLiteral("--fork"), QStringLiteral("--kill-child"), QStringLiteral("--"),
                        QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), usbmuxd, program,
                        QString::fromLatin1(childFlag), service};
    if (twoCores)
        command = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1")} + command;
    const qint64 started = BenchFigures::monotonicNs();
    child.start(command.first(), command.mid(1));
    Run run;
    if (!child.waitForFinished(childLimitMs)) {
        child.kill();
        child.waitForFinished();
    }
    const qint64 ended = BenchFigures::monotonicNs();
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("first-frame-ns="))
            continue;
        qint64 frame = 0, stall = 0, quit = 0;
        for (const QByteArray &field : line.split(' ')) {
            const qint64 value = field.mid(field.indexOf('=') + 1).toLongLong();
            if (field.startsWith("first-frame-ns="))
                frame = value;
            else if (field.startsWith("stall-ns="))
                stall = value;
            else if (field.startsWith("quit-ns="))
                quit = value;
            else if (field.startsWith("waits="))
                run.waits = field.mid(6);
        }
        run.windowS = double(frame - started) / 1e9;
        run.stallMs = double(stall) / 1e6;
        if (child.exitStatus() == QProcess::NormalExit)
            run.quitS = double(ended - quit) / 1e9;
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], childFlag) == 0) {
        childService = QString::fromLocal8Bit(argv[2]);
        qAddPreRoutine(watchTheBoard);
        return DeskApp::run(1, argv);
    }
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    // An optional "service" or "service/state" runs only those rows.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir scratch;
    const QList<std::pair<QString, QStringList>> cases{
        {QStringLiteral("bus"), {QStringLiteral("healthy"), QStringLiteral("silent"), QStringLiteral("stopped")}},
        {QStringLiteral("session"), {QStringLiteral("healthy"), QStringLiteral("silent"), QStringLiteral("stopped")}},
        {QStringLiteral("sound"), {QStringLiteral("healthy"), QStringLiteral("silent"), QStringLiteral("stopped")}},
        {QStringLiteral("usbmuxd"), {QStringLiteral("healthy"), QStringLiteral("silent"), QStringLiteral("stopped")}},
        {QStringLiteral("adb"), {QStringLiteral("healthy"), QStringLiteral("slow")}},
    };
    std::printf("%-8s %-8s %-6s %12s %22s %10s  %s\n", "service", "state", "cores", "window (s)", "longest stall (ms)", "quit (s)",
                "waits of 50 ms or more (s after the first frame:ms)");
    for (const bool twoCores : {false, true}) {
        for (const auto &[service, states] : cases) {
            for (const QString &state : states) {
                if (!only.isEmpty() && only != service && only != service + u'/' + state)
                    continue;
                QTemporaryDir home;
                const QString standIn = scratch.filePath(service + u'-' + state);
                QMap<QString, QString> extra;
                // The services not under test are healthy ones, or none at all.
                FakeUsbmuxd healthyMux;
                QString usbmuxd = healthyMux.socketPath();
                std::unique_ptr<PulseDaemon> pulse;
                std::unique_ptr<SilentSocket> silent;
                std::unique_ptr<UnacceptedSocket> unaccepted;
                std::unique_ptr<PulseDaemon::Freeze> frozen;
                // A bus daemon in the given state at the address the desk reads from variable;
                // none for a silent one, whose socket is silent's.
                const auto busIn = [&](PrivateBus::Kind kind, const QString &variable, const QString &busState) {
                    std::unique_ptr<PrivateBus> daemon;
                    if (busState == QStringLiteral("silent")) {
                        silent = std::make_unique<SilentSocket>(standIn);
                        extra.insert(variable, silent->busAddress());
                        return daemon;
                    }
                    daemon = std::make_unique<PrivateBus>(kind);
                    extra.insert(variable, daemon->address());
                    if (busState == QStringLiteral("stopped"))
                        ::kill(pid_t(daemon->pid()), SIGSTOP);
                    return daemon;
                };
                const std::unique_ptr<PrivateBus> bus = busIn(PrivateBus::Kind::System, QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                                                              service == QStringLiteral("bus") ? state : QStringLiteral("healthy"));
                const std::unique_ptr<PrivateBus> sessionBus =
                    service == QStringLiteral("session")
                        ? busIn(PrivateBus::Kind::Session, QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), state)
                        : nullptr;
                if (service == QStringLiteral("adb"))
                    writeAdb(home.path(), state == QStringLiteral("slow") ? 4 : 0);
                if (service == QStringLiteral("sound")) {
                    if (state == QStringLiteral("silent")) {
                        silent = std::make_unique<SilentSocket>(standIn);
                        extra.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + standIn);
                    } else {
                        pulse = std::make_unique<PulseDaemon>(PulseDaemon::Setup{
                            .sinks = {}, .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("Desk Mic"), {}}});
                        extra.insert(QStringLiteral("PULSE_SERVER"), pulse->server());
                    }
                }
                if (service == QStringLiteral("usbmuxd")) {
                    if (state == QStringLiteral("silent")) {
                        silent = std::make_unique<SilentSocket>(standIn);
                        usbmuxd = standIn;
                    } else if (state == QStringLiteral("stopped")) {
                        unaccepted = std::make_unique<UnacceptedSocket>(standIn);
                        usbmuxd = standIn;
                    }
                }
                // The sound server stops once the desk has met it, two seconds into the run.
                std::thread stopper;
                if (pulse && state == QStringLiteral("stopped"))
                    stopper = std::thread([&] {
                        std::this_thread::sleep_for(std::chrono::seconds(2));
                        frozen = pulse->freeze(childLimitMs);
                    });
                const Run run = runOnce(program, home.path(), service, usbmuxd, extra, twoCores);
                if (stopper.joinable())
                    stopper.join();
                frozen.reset();
                for (const PrivateBus *daemon : {bus.get(), sessionBus.get()}) {
                    if (daemon)
                        ::kill(pid_t(daemon->pid()), SIGCONT);
                }
                const QByteArray window = run.windowS ? QByteArray::number(*run.windowS, 'f', 2) : QByteArray("none");
                const QByteArray quit = run.quitS ? QByteArray::number(*run.quitS, 'f', 2) : QByteArray("stuck");
                std::printf("%-8s %-8s %-6s %12s %22.0f %10s  %s\n", qPrintable(service), qPrintable(state), twoCores ? "2" : "all",
                            window.constData(), run.stallMs, quit.constData(), run.waits.constData());
                std::fflush(stdout);
            }
        }
    }
    std::printf("goals: longest stall <= 50 ms, window <= 1 s, quit <= 2 s\n");
    return 0;
}
