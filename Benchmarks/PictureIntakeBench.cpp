#include "BenchDesk.h"

#include "Support/ChildProcess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int frameCount = 120;

// The phone's preview as ffmpeg encodes it: 1280 x 720 test pictures, each one different.
struct Frames {
    QTemporaryDir dir;
    std::vector<QByteArray> jpegs;
    Frames()
    {
        const QString pattern = dir.filePath(QStringLiteral("f%03d.jpg"));
        ChildProcess::run(QStringLiteral("ffmpeg"),
                          {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=1280x720:rate=30", "-frames:v", QString::number(frameCount), "-q:v", "4",
                           pattern},
                          120'000);
        for (int i = 1; i <= frameCount; ++i) {
            QFile file(dir.filePath(QStringLiteral("f%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
            if (file.open(QIODevice::ReadOnly))
                jpegs.push_back(file.readAll());
        }
    }
};

Frames &frames()
{
    static Frames f;
    return f;
}

// A session on a throwaway home, booted, with the turn and sharpening as given.
struct Desk : BenchDesk {
    std::function<void(const QByteArray &)> arrival;

    Desk(qint64 rotation, bool sharpen)
    {
        session->records()->editSettings([&](DeskSettings &s) {
            s.rotation = rotation;
            s.sharpen = sharpen;
        });
        session->boot(QStringLiteral("launch"));
        arrival = session->stream().onFrame;
    }

    // One frame handed over as the reader thread does, until its picture is published.
    void show(const QByteArray &jpeg)
    {
        QEventLoop loop;
        const auto published = QObject::connect(session->link(), &LinkState::frameChanged, &loop, &QEventLoop::quit);
        arrival(jpeg);
        loop.exec();
        QObject::disconnect(published);
    }
};

// Seconds per frame of each run, for the ratio printed at the end.
std::vector<double> bareTimes;
std::vector<double> roadTimes;

double mean(const std::vector<double> &times)
{
    double total = 0;
    for (const double t : times)
        total += t;
    return times.empty() ? 0 : total / double(times.size());
}

double median(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2];
}

// The plain decode of the same bytes, the floor of any road.
void BM_BareQImageDecode(benchmark::State &state)
{
    const auto &jpegs = frames().jpegs;
    std::size_t at = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const QImage picture = QImage::fromData(jpegs[at++ % jpegs.size()]);
        const double spent = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(picture.constBits());
        state.SetIterationTime(spent);
        bareTimes.push_back(spent);
    }
}

// Arrival on the reader's side to the picture on the board, through the mailbox, the decoder
// thread and the main thread's publication (frame rate, latency, size note, hooks).
void roadOf(benchmark::State &state, qint64 rotation, bool sharpen, std::vector<double> *times)
{
    Desk desk(rotation, sharpen);
    const auto &jpegs = frames().jpegs;
    std::size_t at = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        desk.show(jpegs[at++ % jpegs.size()]);
        const double spent = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(spent);
        if (times)
            times->push_back(spent);
    }
}

void BM_IntakeArrivalToPublished(benchmark::State &state)
{
    roadOf(state, 0, false, &roadTimes);
}

// With the desk's default picture settings: turned 180 degrees and sharpened, off the main thread.
void BM_IntakeTurnedAndSharpened(benchmark::State &state)
{
    roadOf(state, 180, true, nullptr);
}

BENCHMARK(BM_BareQImageDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_IntakeArrivalToPublished)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_IntakeTurnedAndSharpened)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (frames().jpegs.empty()) {
        std::fprintf(stderr, "PictureIntakeBench: ffmpeg made no frames\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double bare = mean(bareTimes);
    const double bareMid = median(bareTimes);
    if (bare > 0 && bareMid > 0)
        std::printf("per 1280x720 frame, intake road / bare QImage decode: mean %.3f / %.3f ms = %.2fx, "
                    "median %.3f / %.3f ms = %.2fx (goal <= 1.2x)\n",
                    mean(roadTimes) * 1e3, bare * 1e3, mean(roadTimes) / bare, median(roadTimes) * 1e3, bareMid * 1e3,
                    median(roadTimes) / bareMid);
    return 0;
}
