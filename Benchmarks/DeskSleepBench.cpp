#include "BenchFigures.h"
#include "BoardFirstFrame.h"

#include "App/DeskApp.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/LoopStall.h"
#include "Support/PrivateBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// The desk app as its executable makes it, in a child process of this program, with healthy
// services (a system bus, usbmuxd and an adb that lists no phone), run ten times. For each run:
// the main thread's longest sleep in the first 15 s after the board's first frame (its time
// neither on a processor nor waiting for one: what it waited on besides the machine's load),
// with every sleep of 30 ms or more and when it came; then Ctrl+Q's quit action, and the time
// from the trace line of the last traced quit step ("status session sleep release") to the end
// of the process. Meant to be run beside other work (a parallel build), whose load it prints.
// An optional "2" runs the desk on the first two cores alone.

namespace {

constexpr char childFlag[] = "--one-run";
constexpr int watchMs = 15'000;
constexpr int childLimitMs = 90'000;
const QByteArray lastStepLine = "status session sleep release\n";

std::atomic<qint64> firstFrameNs{0};

// From the first frame on: the main thread's sleeps for 15 s, then the quit action. The probe
// starts anew every 10 ms, so each sleep of 30 ms or more is listed with when it ended.
void watchThenQuit()
{
    auto *stall = new LoopStall;
    auto *sleeps = new QStringList;
    auto longest = std::make_shared<qint64>(-1);
    auto *tick = new QTimer(qApp);
    tick->setInterval(10);
    QObject::connect(tick, &QTimer::timeout, qApp, [stall, sleeps, longest] {
        const qint64 slept = stall->longestSleepMs().value_or(-1);
        if (slept >= 30) {
            sleeps->append(QStringLiteral("%1:%2")
                               .arg(double(BenchFigures::monotonicNs() - firstFrameNs.load()) / 1e9, 0, 'f', 2)
                               .arg(slept));
        }
        *longest = std::max(*longest, slept);
        stall->restart();
    });
    tick->start();
    QTimer::singleShot(watchMs, qApp, [stall, sleeps, tick, longest] {
        tick->stop();
        *longest = std::max(*longest, stall->longestSleepMs().value_or(-1));
        std::printf("first-frame-ns=%lld sleep-ms=%lld quit-ns=%lld sleeps=%s\n", firstFrameNs.load(), *longest,
                    BenchFigures::monotonicNs(), qPrintable(sleeps->join(u',')));
        std::fflush(stdout);
        ZizivizoAppDelegate::quitAction();
    });
}

void watchTheBoard()
{
    qApp->installEventFilter(new BoardFirstFrame(firstFrameNs, &watchThenQuit, qApp));
}

// The machine's load over the last minute, as /proc/loadavg gives it.
QByteArray load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

struct Run {
    std::optional<double> windowS;
    qint64 sleepMs = -1;
    QByteArray sleeps;
    std::optional<double> endMs; // from the last quit step's line to the end; none: not seen
    bool ended = false;
};

Run runOnce(const QString &program, const QString &home, const QString &usbmuxd, const QString &systemBus, bool twoCores)
{
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString adbFolder = home + QStringLiteral("/home/Android/Sdk/platform-tools");
    QDir().mkpath(adbFolder);
    QFile adb(adbFolder + QStringLiteral("/adb"));
    if (adb.open(QIODevice::WriteOnly)) {
        adb.write("#!/bin/sh\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
        adb.close();
        adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DUZAVA_PUBLIC_URL"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("ZIZIVIZO_LIVE_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("RODAZA_HOME"), home + QStringLiteral("/rodaza"));
    env.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("0"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A network and mount space of its own, usbmuxd's socket standing in its /run. No process
    // space: its end would be counted as the desk's (its adb stands in without a server).
    const QString script = QStringLiteral("mount -t tmpfs none /run && ln -s \"$1\" /run/usbmuxd && shift && exec \"$@\"");
    QStringList command{QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--"),
                        QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), usbmuxd, program,
                        QString::fromLatin1(childFlag)};
    if (twoCores)
        command = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1")} + command;
    const qint64 started = BenchFigures::monotonicNs();
    child.start(command.first(), command.mid(1));

    // The trace is read as it grows; the last quit step's line counts once the quit has begun.
    QFile trace(home + QStringLiteral("/run/zizivizo-live.txt"));
    QByteArray out;
    QByteArray seen;
    std::optional<qint64> stepNs;
    bool quitting = false;
    while (child.state() != QProcess::NotRunning && BenchFigures::monotonicNs() - started < qint64(childLimitMs) * 1'000'000) {
        (void)child.waitForFinished(1);
        out += child.readAllStandardOutput();
        if (!quitting && out.contains("quit-ns=")) {
            quitting = true;
            seen.clear();
            if (trace.isOpen() || trace.open(QIODevice::ReadOnly))
                (void)trace.seek(trace.size());
        }
        if (quitting && !stepNs && (trace.isOpen() || trace.open(QIODevice::ReadOnly))) {
            seen += trace.readAll();
            if (seen.contains(lastStepLine))
                stepNs = BenchFigures::monotonicNs();
        }
    }
    Run run;
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    const qint64 ended = BenchFigures::monotonicNs();
    run.ended = child.exitStatus() == QProcess::NormalExit;
    out += child.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        if (!line.startsWith("first-frame-ns="))
            continue;
        for (const QByteArray &field : line.split(' ')) {
            const QByteArray value = field.mid(field.indexOf('=') + 1);
            if (field.startsWith("first-frame-ns="))
                run.windowS = double(value.toLongLong() - started) / 1e9;
            else if (field.startsWith("sleep-ms="))
                run.sleepMs = value.toLongLong();
            else if (field.startsWith("sleeps="))
                run.sleeps = value;
        }
    }
    if (stepNs)
        run.endMs = double(ended - *stepNs) / 1e6;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], childFlag) == 0) {
        qAddPreRoutine(watchTheBoard);
        return DeskApp::run(1, argv);
    }
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    const bool twoCores = argc > 1 && qstrcmp(argv[1], "2") == 0;
    constexpr int runs = 10;
    std::printf("%-4s %-6s %6s %12s %24s %28s  %s\n", "run", "cores", "load", "window (s)", "longest sleep 15 s (ms)",
                "last quit step to end (ms)", "sleeps of 30 ms or more (s after the first frame:ms)");
    int quick = 0;
    for (int i = 1; i <= runs; ++i) {
        QTemporaryDir home;
        FakeUsbmuxd mux;
        PrivateBus bus(PrivateBus::Kind::System);
        const QByteArray loadNow = load();
        const Run run = runOnce(program, home.path(), mux.socketPath(), bus.address(), twoCores);
        const QByteArray window = run.windowS ? QByteArray::number(*run.windowS, 'f', 2) : QByteArray("none");
        const QByteArray end = run.endMs ? QByteArray::number(*run.endMs, 'f', 0) : QByteArray(run.ended ? "no line" : "stuck");
        if (run.endMs && *run.endMs <= 100)
            ++quick;
        std::printf("%-4d %-6s %6s %12s %24lld %28s  %s\n", i, twoCores ? "2" : "all", loadNow.constData(), window.constData(),
                    run.sleepMs, end.constData(), run.sleeps.constData());
        std::fflush(stdout);
    }
    std::printf("goals: longest sleep <= 100 ms; last quit step to the end <= 100 ms in 10 of 10 (here %d of %d)\n", quick, runs);
    return 0;
}
