#include "BenchFigures.h"

#include "Speech/ReadAloud.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/SpeechDispatcher.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <pulse/simple.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>
#include <vector>

// How long a pupil waits from asking for a reading to its first sound on the speaker, for a
// 2,000- and a 20,000-character answer, through the desk's reading road (ReadAloud and the
// reader the desk's services make, with their real engines): espeak-ng with a sound server, and
// the speech service when the desk itself has no sound server (the service plays into one of
// its own). The desk reads every answer with the computer voice; its first reading is asked for
// as the first answer comes, a few seconds after the desk opened, and the next one after that
// reading was stopped. The sound is listened for on the speaker's monitor in 10 ms pieces.
// Each case runs in a child process of its own, as the speech service's connection is once per
// process.

namespace {

constexpr char childFlag[] = "--first-sound-case=";
// The soonest a pupil's first question is answered after the desk opened: the picture taken,
// the question cropped, the model's answer streamed.
constexpr int firstAnswerAfterMs = 5000;
const QString speakerName = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");

QString answer(int characters)
{
    const QString sentence = QStringLiteral("我们先看已知条件，再一步一步列出方程求解。");
    QString text;
    while (text.size() < characters)
        text += sentence;
    return text.left(characters);
}

// Listens on a sink's monitor from a thread of its own and keeps when the first sound came.
class FirstSound {
public:
    FirstSound(const QByteArray &server, const QByteArray &monitor)
        : m_thread([this, server, monitor] {
            const pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
            qint16 samples[160]; // 10 ms
            // Without a fragment size the server hands the recording over in pieces of up to
            // 2 s, and a sound would be counted when its piece came, not when it played.
            pa_buffer_attr pieces;
            pieces.maxlength = uint32_t(-1);
            pieces.fragsize = uint32_t(sizeof samples);
            pieces.tlength = pieces.prebuf = pieces.minreq = uint32_t(-1);
            int error = 0;
            pa_simple *stream = pa_simple_new(server.constData(), "first-sound-bench", PA_STREAM_RECORD, monitor.constData(),
                                              "listening", &format, nullptr, &pieces, &error);
            if (!stream)
                return;
            while (!m_stopping && pa_simple_read(stream, samples, sizeof samples, &error) >= 0) {
                // An idle sink renders its first piece late; from the first one on they come
                // every 10 ms.
                m_listening = true;
                for (const qint16 s : samples) {
                    if (m_heardNs == 0 && std::abs(int(s)) > 1000) {
                        const qint64 now = BenchFigures::monotonicNs();
                        if (now >= m_fromNs)
                            m_heardNs = now;
                    }
                }
            }
            pa_simple_free(stream);
        })
    {
    }
    ~FirstSound()
    {
        m_stopping = true;
        m_thread.join();
    }
    [[nodiscard]] bool listening() const { return m_listening; }
    // Sound counts from then on only (what an earlier reading left playing does not).
    void from(qint64 ns) { m_fromNs = ns; }
    [[nodiscard]] qint64 heardNs() const { return m_heardNs; }

private:
    std::atomic_bool m_stopping = false;
    std::atomic_bool m_listening = false;
    std::atomic<qint64> m_heardNs = 0;
    std::atomic<qint64> m_fromNs = std::numeric_limits<qint64>::max();
    std::thread m_thread;
};

// One case, in this child process: prints "first=<ms> again=<ms> engine=<engine> status=<line>
// again-status=<line>" (-1: none heard), and the reading's trace when one was not heard.
int runCase(const QString &road, int characters)
{
    SessionKit kit;
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    PulseDaemon pulse({.sinks = {{speakerName, "Built-in Audio Analog Stereo"}}});
    if (!pulse.isRunning()) {
        std::printf("no sound server: %s\n", qPrintable(pulse.whyNot()));
        return 1;
    }
    const QByteArray server = pulse.server().toUtf8();
    std::optional<SpeechDispatcher> service;
    if (road == QLatin1String("service")) {
        // The speech service plays into the sound server (it was started with this process's
        // PULSE_SERVER); the desk itself has none.
        service.emplace(runtime);
        (void)service->warm();
        kit.env.set("PULSE_SERVER", QStringLiteral("unix:") + kit.env.root() + QStringLiteral("/no-sound-server"));
    } else {
        kit.env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
        kit.env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + kit.env.root() + QStringLiteral("/no-speechd.sock"));
    }
    std::unique_ptr<SessionStore> session = kit.open();
    QElapsedTimer opened;
    opened.start();
    session->records()->editSettings([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("computer");
        s.speakerRoute = QStringLiteral("computer");
        s.alwaysRead = true;
    });
    auto *read = session->controller<ReadAloud>();
    // From the ask to the first sound heard on the speaker's monitor; -1 when none came.
    const auto firstSound = [&] {
        FirstSound heard(server, (speakerName + QStringLiteral(".monitor")).toUtf8());
        (void)runUntil([&heard] { return heard.listening(); }, 10000);
        (void)runUntil([] { return false; }, 300); // the monitor's first quiet
        (void)runUntil([] { return false; }, int(std::max<qint64>(0, firstAnswerAfterMs - opened.elapsed())));
        const qint64 asked = BenchFigures::monotonicNs();
        heard.from(asked);
        read->speak(answer(characters), QUuid::createUuid());
        if (!runUntil([&heard] { return heard.heardNs() != 0; }, 90'000))
            return -1.0;
        return double(heard.heardNs() - asked) / 1e6;
    };
    // The first reading of the desk, which opens the road (the speech service's voices are
    // listed then), and one more once that reading was stopped.
    const double first = firstSound();
    const QString engine = traceLines(kit.env).filter(QStringLiteral("status speak start")).value(0).section(u'=', -1);
    const QString status = session->chat()->statusLine();
    read->stopSpeaking();
    (void)runUntil([] { return false; }, 1000);
    const double again = firstSound();
    const QString againStatus = session->chat()->statusLine();
    const QString speakTrace = traceLines(kit.env).filter(QStringLiteral("speak")).join(u'|');
    read->stopSpeaking();
    session.reset();
    kit.services.reset();
    service.reset();
    std::printf("first=%.1f again=%.1f engine=%s status=%s again-status=%s\n", first, again,
                qPrintable(engine.isEmpty() ? QStringLiteral("none") : engine), qPrintable(status), qPrintable(againStatus));
    if (first < 0 || again < 0)
        std::printf("road: %s\n", qPrintable(speakTrace));
    std::fflush(stdout);
    return 0;
}

struct Case {
    const char *road;
    int characters;
};
const Case cases[] = {{"espeak", 2000}, {"espeak", 20000}, {"service", 2000}, {"service", 20000}};
std::map<int, std::vector<double>> figures;
std::map<int, std::vector<double>> againFigures;
std::map<int, QString> engines;
std::map<int, QString> statuses;

void BM_FirstSound(benchmark::State &state)
{
    const Case &c = cases[state.range(0)];
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
        || (QLatin1String(c.road) == QLatin1String("service") && QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())) {
        state.SkipWithError("espeak-ng or speech-dispatcher is not installed");
        return;
    }
    for (auto _ : state) {
        const BenchFigures::ChildCase run = BenchFigures::runChildCase(
            {QLatin1String(childFlag) + QLatin1String(c.road) + u':' + QString::number(c.characters)}, QStringLiteral("first"));
        if (!run.error.isEmpty()) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        const QString &line = run.line;
        const double first = run.field(QStringLiteral("first")).toDouble();
        const double again = run.field(QStringLiteral("again")).toDouble();
        figures[int(state.range(0))].push_back(first);
        againFigures[int(state.range(0))].push_back(again);
        engines[int(state.range(0))] = run.field(QStringLiteral("engine"));
        statuses[int(state.range(0))] = line.section(QStringLiteral(" status="), 1).section(QStringLiteral(" again-status="), 0, 0);
        state.counters["first_sound_ms"] = first;
        state.counters["again_ms"] = again;
        if (first < 0 || again < 0)
            std::printf("%s\n", qPrintable(run.out.trimmed()));
    }
    state.SetLabel(QStringLiteral("%1 %2 chars").arg(QLatin1String(c.road)).arg(c.characters).toStdString());
}
BENCHMARK(BM_FirstSound)->DenseRange(0, 3)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(childFlag)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            const QString wanted = QString::fromUtf8(argv[i] + sizeof childFlag - 1);
            return runCase(wanted.section(u':', 0, 0), wanted.section(u':', 1).toInt());
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[index, values] : figures) {
        const Case &c = cases[index];
        const std::vector<double> &again = againFigures[index];
        std::printf("%s, %d characters: first sound %.0f ms after the desk's first reading was asked for (%d s after it opened; median of %zu runs; worst %.0f ms), "
                    "%.0f ms for the next reading (worst %.0f ms); -1: none heard; engine %s; last status: %s\n",
                    c.road == QLatin1String("espeak") ? "espeak-ng with a sound server" : "the speech service, the desk without a sound server",
                    c.characters, BenchFigures::percentile(values, 0.5), firstAnswerAfterMs / 1000, values.size(), BenchFigures::percentile(values, 1.0),
                    BenchFigures::percentile(again, 0.5), BenchFigures::percentile(again, 1.0), qPrintable(engines[index]),
                    qPrintable(statuses[index]));
    }
    return 0;
}
