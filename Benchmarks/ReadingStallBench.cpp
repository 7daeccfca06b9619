#include "BenchFigures.h"
#include "StallProbe.h"

#include "Session/DeskServices.h"
#include "Speech/ReadAloud.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/SocketListener.h"
#include "Support/SpeechDispatcher.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

// The main thread's longest stall while the desk's reading road (ReadAloud and the reader the
// desk's services make, with their real engines) starts reading a 2,000-character answer, is
// stopped with Escape, and the desk quits, with a healthy speech service, a silent one (a
// stand-in that takes the connection and never answers) and a stopped one (SIGSTOP after the
// reading started). The desk has no sound server, as under Xvfb, so the file engine cannot
// play and the speech service is asked. Each case runs in a child process of its own, as the
// speech service's connection is once per process and quitting ends it.

namespace {

constexpr char childFlag[] = "--reading-case=";
// A road that waits on a stopped or silent service with no limit is let go after this, so that
// a run ends; the stall it shows then is this long.
constexpr int releaseAfterMs = 10'000;

QString answer()
{
    const QString sentence = QStringLiteral("我们先看已知条件，再一步一步列出方程求解。");
    QString text;
    while (text.size() < 2000)
        text += sentence;
    return text.left(2000);
}

// One case, in this child process: prints "start=<ms> stop=<ms> quit=<ms> ended=<status>".
int runCase(const QString &name)
{
    SessionKit kit;
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    std::optional<PulseDaemon> pulse;
    std::optional<SocketListener> silent;
    std::optional<SpeechDispatcher> speechService;
    pid_t service = 0;
    if (name == QLatin1String("silent")) {
        QDir(runtime).mkpath(QStringLiteral("speech-dispatcher"));
        silent.emplace(runtime + QStringLiteral("/speech-dispatcher/speechd.sock"), [](int fd) {
            char buffer[4096];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        });
        kit.env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
    } else {
        // The speech service plays into a sound server of its own; the desk has none.
        pulse.emplace(PulseDaemon::Setup{.sinks = {{QStringLiteral("alsa_output.pci.analog-stereo"), "Built-in Audio"}}});
        speechService.emplace(runtime);
        service = speechService->pid();
        (void)speechService->warm();
    }
    kit.env.set("PULSE_SERVER", QStringLiteral("unix:") + kit.env.root() + QStringLiteral("/no-sound-server"));
    std::unique_ptr<SessionStore> session = kit.open();
    session->records()->editSettings([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("computer");
        s.speakerRoute = QStringLiteral("computer");
    });
    auto *read = session->controller<ReadAloud>();
    const auto status = [&session] { return session->chat()->statusLine(); };
    // A road held by the service is let go after a while, so that the run ends.
    std::thread releaser;
    const auto releaseLater = [&] {
        releaser = std::thread([&silent, service] {
            std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
            if (silent)
                silent->stop();
            if (service > 0)
                ::kill(service, SIGCONT);
        });
    };

    double start = 0, stop = 0, quit = 0;
    {
        StallProbe probe;
        if (silent)
            releaseLater();
        read->speak(answer(), QUuid::createUuid());
        (void)runUntil([&] { return status() != ReadAloud::readingLine || !traceLines(kit.env).filter("status speak start").isEmpty(); },
                       60000);
        start = probe.longest();
    }
    const QString afterStart = status();
    {
        if (service > 0 && name == QLatin1String("stopped")) {
            ::kill(service, SIGSTOP);
            releaseLater();
        }
        StallProbe probe;
        read->stopSpeaking(); // Escape
        (void)runUntil([] { return false; }, 1000);
        stop = probe.longest();
    }
    {
        StallProbe probe;
        QElapsedTimer took;
        took.start();
        // The desk quits: its event loop ends, then the session and the services go.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        session.reset();
        kit.services.reset();
        quit = std::max(probe.longest(), double(took.nsecsElapsed()) / 1e6);
    }
    if (releaser.joinable())
        releaser.join();
    speechService.reset();
    std::printf("start=%.1f stop=%.1f quit=%.1f ended=%s\n", start, stop, quit, qPrintable(afterStart));
    std::fflush(stdout);
    return 0;
}

struct Figures {
    std::vector<double> start, stop, quit;
    QString ended;
};
std::map<QString, Figures> figures;
const char *const cases[] = {"healthy", "silent", "stopped"};

void BM_ReadingStall(benchmark::State &state)
{
    const QString name = QString::fromLatin1(cases[state.range(0)]);
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty()) {
        state.SkipWithError("speech-dispatcher is not installed");
        return;
    }
    for (auto _ : state) {
        const BenchFigures::ChildCase run = BenchFigures::runChildCase({QLatin1String(childFlag) + name}, QStringLiteral("start"));
        if (!run.error.isEmpty()) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        const QString &line = run.line;
        const auto field = [&run](const char *key) { return run.field(QLatin1String(key)).toDouble(); };
        Figures &f = figures[name];
        f.start.push_back(field("start"));
        f.stop.push_back(field("stop"));
        f.quit.push_back(field("quit"));
        f.ended = line.section(QStringLiteral("ended="), 1);
        state.counters["start_ms"] = f.start.back();
        state.counters["stop_ms"] = f.stop.back();
        state.counters["quit_ms"] = f.quit.back();
    }
    state.SetLabel(name.toStdString());
}
BENCHMARK(BM_ReadingStall)->DenseRange(0, 2)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(childFlag)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            return runCase(QString::fromUtf8(argv[i] + sizeof childFlag - 1));
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[name, f] : figures) {
        std::printf("%s speech service: the main thread's longest stall while a 2,000-character answer starts %.1f ms, "
                    "is stopped %.1f ms, the desk quits %.1f ms (medians of %zu runs; worst %.1f / %.1f / %.1f ms); "
                    "after the start: %s\n",
                    qPrintable(name), BenchFigures::percentile(f.start, 0.5), BenchFigures::percentile(f.stop, 0.5),
                    BenchFigures::percentile(f.quit, 0.5), f.start.size(), BenchFigures::percentile(f.start, 1.0),
                    BenchFigures::percentile(f.stop, 1.0), BenchFigures::percentile(f.quit, 1.0), qPrintable(f.ended));
    }
    return 0;
}
