#include "BenchFigures.h"

#include "Engine/StudyProcessEngine.h"
#include "Log/StudyProcessLogStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

// The study record of a long-used desk (30,000 events, about 11 MB on disk) standing idle:
// nobody at the desk, nothing changing, the desk ticking the engine twice a second as it does.
// Measured over 10 s of real ticks: the bytes the process hands to write() and those that reach
// the disk (/proc/self/io), and the ticking thread's time inside the engine per tick.

namespace {

constexpr int logEvents = 30000;
constexpr int ticksPer10s = 20;
constexpr auto tickPeriod = std::chrono::milliseconds(500);

struct IoCounters {
    qint64 written = 0; // "wchar": bytes given to write() and the like
    qint64 onDisk = 0;  // "write_bytes": bytes sent to the storage layer
};

IoCounters ioNow()
{
    QFile io(QStringLiteral("/proc/self/io"));
    IoCounters out;
    if (!io.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            out.written = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("write_bytes:"))
            out.onDisk = line.mid(12).trimmed().toLongLong();
    }
    return out;
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Pages with their read text, hand spans and dwells, as a year of study leaves them.
void fillLog(const QString &root)
{
    StudyProcessLogStore store(root);
    double t = 1'700'000'000;
    for (int i = 0; i < logEvents; ++i, t += 37.5) {
        const QString hash = QStringLiteral("%1").arg(quint64(i) * 0x9e3779b97f4a7c15ULL, 16, 16, QLatin1Char('0'));
        switch (i % 3) {
        case 0:
            (void)store.add({{"kind", "page"},
                             {"t", t},
                             {"hash", hash},
                             {"image_id", StudyProcessLogStore::newID()},
                             {"text", QStringLiteral("正在看 数学 · 已知二次函数 y=ax²+bx+c 的图像经过点 (1, 0) 和 (3, 0)…")}});
            break;
        case 1:
            (void)store.add({{"kind", "hands"},
                             {"t", t},
                             {"t_end", t + 12.5},
                             {"duration", 12.5},
                             {"text", QStringLiteral("手在画面里 12 秒")}});
            break;
        default:
            (void)store.add({{"kind", "dwell"}, {"t", t}, {"hash", hash}, {"text", QStringLiteral("这一页停得比较久")}});
            break;
        }
    }
    store.flush();
}

StudyProcessEngine::Tick idleTick(double now)
{
    StudyProcessEngine::Tick tick;
    tick.now = now;
    tick.enabled = true;
    tick.idle = true;
    tick.pointing = QList<bool>{};
    return tick;
}

void BM_IdleRecordTenSeconds(benchmark::State &state)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/study-bench-XXXXXX"));
    fillLog(dir.path());
    for (auto _ : state) {
        const auto engine = StudyProcessEngine::create(dir.path());
        std::this_thread::sleep_for(std::chrono::seconds(1)); // whatever the start writes settles
        const IoCounters before = ioNow();
        double now = 1'800'000'000;
        qint64 wallNs = 0;
        qint64 cpuNs = 0;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < ticksPer10s; ++i) {
            std::this_thread::sleep_until(next);
            next += tickPeriod;
            const qint64 wall0 = BenchFigures::monotonicNs();
            const qint64 cpu0 = threadCpuNs();
            engine->tick(idleTick(now));
            cpuNs += threadCpuNs() - cpu0;
            wallNs += BenchFigures::monotonicNs() - wall0;
            now += 0.5;
        }
        std::this_thread::sleep_until(next); // the tenth second ends; writes still owed land in it
        const IoCounters after = ioNow();
        state.counters["written_bytes_per_10s"] = double(after.written - before.written);
        state.counters["disk_bytes_per_10s"] = double(after.onDisk - before.onDisk);
        state.counters["tick_wall_ms"] = double(wallNs) / ticksPer10s / 1e6;
        state.counters["tick_cpu_ms"] = double(cpuNs) / ticksPer10s / 1e6;
        state.SetIterationTime(10.0);
    }
    state.SetLabel("30,000-event log, idle desk, 20 ticks");
}
BENCHMARK(BM_IdleRecordTenSeconds)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// What one /events request asks of the record: the public list, sorted, with 30,000 events.
void BM_PublicEventsOfALongLog(benchmark::State &state)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/study-bench-XXXXXX"));
    fillLog(dir.path());
    const auto engine = StudyProcessEngine::create(dir.path());
    engine->tick(idleTick(1'800'000'000));
    for (auto _ : state)
        benchmark::DoNotOptimize(engine->publicEvents());
    state.SetLabel("30,000 events");
}
BENCHMARK(BM_PublicEventsOfALongLog)->Unit(benchmark::kMillisecond);

}
