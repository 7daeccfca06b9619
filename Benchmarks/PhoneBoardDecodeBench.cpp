#include "ChunkedFeed.h"
#include "Support/ChildProcess.h"
#include "Transport/PhoneBoardSink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int frames = 300;

// A 1280 x 720 board stream as a phone sends it: no B-frames, a key frame with its parameter
// sets every 60 pictures, in one slice per picture or in as many as a phone's hardware encoder
// cuts it into. Made by ffmpeg once per run and kind, kept for the whole run.
struct Stream {
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    explicit Stream(int slices)
    {
        path = dir.filePath(QStringLiteral("board720-%1.h264").arg(slices));
        const auto made = ChildProcess::run(
            QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
             "-frames:v", QString::number(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "60",
             "-b:v", "4M", "-x264-params", QStringLiteral("slices=%1").arg(slices), "-f", "h264", path},
            120'000);
        QFile file(path);
        if (made.exitCode == 0 && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
};

// Benchmarks take the slices per picture as their argument.
Stream &stream(int slices)
{
    static std::map<int, std::unique_ptr<Stream>> made;
    auto &one = made[slices];
    if (!one)
        one = std::make_unique<Stream>(slices);
    return *one;
}

// The reader's own path after the socket: 64 KB reads into the decoder, which gathers each
// picture, decodes it and converts it to RGB. Returns the pictures.
int readAll(const QByteArray &bytes)
{
    AnnexDecoder decoder;
    int pictures = 0;
    const auto counted = [&](const QImage &picture) {
        ++pictures;
        benchmark::DoNotOptimize(picture.constBits());
    };
    for (qsizetype at = 0; at < bytes.size(); at += ChunkedFeed::chunkBytes)
        decoder.feed(QByteArrayView(bytes).sliced(at, std::min(ChunkedFeed::chunkBytes, bytes.size() - at)), counted);
    // The next picture's delimiter closes the last one, as on a live stream.
    decoder.feed(QByteArray::fromHex("0000000109f0"), counted);
    return pictures;
}

// ffmpeg decoding the same file to nothing, by its own "-benchmark" figures, which leave out
// start-up and probing; nothing when it failed.
struct Spent {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of user and system time
};
std::optional<Spent> ffmpegNull(const QString &path, const QString &threads, const QStringList &output = {})
{
    static const QRegularExpression figures(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s"));
    const auto run = ChildProcess::run(QStringLiteral("ffmpeg"),
                                       QStringList{"-hide_banner", "-benchmark", "-threads", threads, "-i", path}
                                           + output + QStringList{"-f", "null", "-"},
                                       120'000);
    const auto match = figures.match(QString::fromUtf8(run.out + run.err));
    if (run.exitCode != 0 || !match.hasMatch())
        return std::nullopt;
    return Spent{match.captured(3).toDouble(), match.captured(1).toDouble() + match.captured(2).toDouble()};
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_PhoneBoardReader(benchmark::State &state)
{
    const Stream &s = stream(int(state.range(0)));
    if (s.bytes.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    for (auto _ : state) {
        if (readAll(s.bytes) != frames) {
            state.SkipWithError("not every picture came out");
            return;
        }
    }
    state.counters["ms_per_picture"] =
        benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pictures_per_s"] =
        benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhoneBoardReader)->ArgName("slices")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ffmpeg's decoder to nothing beside this reader, turn about in each iteration so that both
// see the same load. Throughput of each in pictures per second, and ratio = reader / ffmpeg
// in time, the median of the iterations, in wall time and in CPU time (the steadier one on a
// busy machine); goal: at most 1.2 for one slice and for eight.
void readerOverFfmpeg(benchmark::State &state, const QString &threads, const QStringList &output = {})
{
    const Stream &s = stream(int(state.range(0)));
    if (s.bytes.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    std::vector<double> readerWall, readerCpu, ffmpegWall, ffmpegCpu, wallRatio, cpuRatio;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        const int pictures = readAll(s.bytes);
        readerCpu.push_back(threadCpuSeconds() - cpuBefore);
        readerWall.push_back(double(timer.nsecsElapsed()) / 1e9);
        const auto theirs = ffmpegNull(s.path, threads, output);
        if (pictures != frames || !theirs) {
            state.SkipWithError("a decode failed");
            return;
        }
        ffmpegWall.push_back(theirs->wall);
        ffmpegCpu.push_back(theirs->cpu);
        wallRatio.push_back(readerWall.back() / theirs->wall);
        cpuRatio.push_back(readerCpu.back() / theirs->cpu);
        state.SetIterationTime(theirs->wall);
    }
    state.counters["reader_ms"] = 1000 * median(readerWall);
    state.counters["ffmpeg_ms"] = 1000 * median(ffmpegWall);
    state.counters["reader_fps"] = frames / median(readerWall);
    state.counters["ffmpeg_fps"] = frames / median(ffmpegWall);
    state.counters["reader_cpu_ms"] = 1000 * median(readerCpu);
    state.counters["ffmpeg_cpu_ms"] = 1000 * median(ffmpegCpu);
    state.counters["ratio"] = median(wallRatio);
    state.counters["cpu_ratio"] = median(cpuRatio);
}

void BM_ReaderOverFfmpegOneThread(benchmark::State &state)
{
    readerOverFfmpeg(state, QStringLiteral("1"));
}
BENCHMARK(BM_ReaderOverFfmpegOneThread)->ArgName("slices")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Like for like: ffmpeg also turns every picture into 32-bit BGRA, as the reader does.
void BM_ReaderOverFfmpegToBgra(benchmark::State &state)
{
    readerOverFfmpeg(state, QStringLiteral("1"), {"-pix_fmt", "bgra"});
}
BENCHMARK(BM_ReaderOverFfmpegToBgra)->ArgName("slices")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// For comparison only: ffmpeg's default frame threads, which the reader cannot use without
// holding pictures back.
void BM_ReaderOverFfmpegAutoThreads(benchmark::State &state)
{
    readerOverFfmpeg(state, QStringLiteral("0"));
}
BENCHMARK(BM_ReaderOverFfmpegAutoThreads)->ArgName("slices")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}
