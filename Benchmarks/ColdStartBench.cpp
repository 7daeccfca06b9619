#include "BenchFigures.h"
#include "BoardFirstFrame.h"

#include "App/DeskApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// The desk app's own start, as its executable makes it, in a child process of this program on
// a throwaway home with no service reachable and no keyring: from the start of the child to
// the first frame of the board window on screen, and the resident memory once the desk has
// stood idle without a picture.

namespace {

constexpr char childFlag[] = "--one-start";
constexpr int idleMs = 3000;
constexpr int starts = 5;

// A line of /proc/self/status in kB, such as "VmRSS".
qint64 statusKb(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name) + ':'))
            return line.mid(qsizetype(qstrlen(name)) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool webEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("WebEngine");
}

std::atomic<qint64> firstFrameNs{0};

// Set up inside the child's application object as it is made: notes the board window's first
// frame, lets the desk idle, then reports and ends the app.
void watchTheBoard()
{
    qApp->installEventFilter(new BoardFirstFrame(firstFrameNs, [] {
        QTimer::singleShot(idleMs, qApp, [] {
            std::printf("first-frame-ns=%lld rss-kb=%lld webengine=%d\n", firstFrameNs.load(), statusKb("VmRSS"),
                        webEngineLoaded() ? 1 : 0);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }, qApp));
}

struct Start {
    double seconds = 0;
    double rssMb = 0;
    bool webEngine = false;
};

// One start of the desk in a child on home; nothing when it did not report.
std::optional<Start> startOnce(const QString &program, const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/home/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/home/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/home/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("ZIZIVIZO_LIVE_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("RODAZA_HOME"), home + QStringLiteral("/rodaza"));
    env.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.remove(QStringLiteral("DUZAVA_PUBLIC_URL"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In a network of its own where one can be made: the desk listens on every address it has.
    // Its own process space too, so the adb server the desk's first look starts ends with it, also
    // when a stuck run is killed.
    QStringList arguments{program, QString::fromLatin1(childFlag)};
    QString runner = program;
    const QStringList isolation{QStringLiteral("--net"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                QStringLiteral("--kill-child")};
    if (QProcess::execute(QStringLiteral("unshare"), isolation + QStringList{QStringLiteral("true")}) == 0) {
        runner = QStringLiteral("unshare");
        arguments = isolation + QStringList{QStringLiteral("--")} + arguments;
    } else {
        arguments.removeFirst();
    }
    const qint64 started = BenchFigures::monotonicNs();
    child.start(runner, arguments);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("first-frame-ns="))
            continue;
        Start s;
        for (const QByteArray &field : line.split(' ')) {
            const QByteArray value = field.mid(field.indexOf('=') + 1);
            if (field.startsWith("first-frame-ns="))
                s.seconds = double(value.toLongLong() - started) / 1e9;
            else if (field.startsWith("rss-kb="))
                s.rssMb = double(value.toLongLong()) / 1024;
            else if (field.startsWith("webengine="))
                s.webEngine = value == "1";
        }
        return s;
    }
    return std::nullopt;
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
    QTemporaryDir home;
    // The first start writes the records; the ones after find them, as on a pupil's desk.
    const std::optional<Start> first = startOnce(program, home.path());
    std::vector<double> seconds;
    std::vector<double> rss;
    bool webEngine = first && first->webEngine;
    for (int i = 0; i < starts; ++i) {
        const std::optional<Start> s = startOnce(program, home.path());
        if (!s)
            continue;
        seconds.push_back(s->seconds);
        rss.push_back(s->rssMb);
        webEngine = webEngine || s->webEngine;
    }
    if (!first || seconds.empty()) {
        std::fprintf(stderr, "ColdStartBench: the desk did not show its board window\n");
        return 1;
    }
    std::printf("platform %s; the first start (records made): %.3f s, %.0f MB\n",
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toUtf8().constData(), first->seconds,
                first->rssMb);
    std::printf("cold start to the first shown board window, median of %zu: %.3f s (slowest %.3f s; goal <= 1.5 s)\n",
                seconds.size(), BenchFigures::percentile(seconds, 0.5), *std::max_element(seconds.begin(), seconds.end()));
    std::printf("idle resident memory without a picture after %d s, median: %.0f MB (largest %.0f MB; goal <= 250 MB); "
                "web engine loaded: %s\n",
                idleMs / 1000, BenchFigures::percentile(rss, 0.5), *std::max_element(rss.begin(), rss.end()), webEngine ? "yes" : "no");
    return 0;
}
