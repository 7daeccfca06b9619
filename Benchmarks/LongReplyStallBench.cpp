#include "BenchAsk.h"
#include "BenchDesk.h"
#include "BenchFigures.h"
#include "OffscreenWindow.h"
#include "StallProbe.h"

#include "Ask/AskPipeline.h"
#include "Session/ChatState.h"
#include "Support/LongReply.h"
#include "Support/RunTask.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

struct Figures {
    std::vector<double> longest; // ms, one per run
    std::vector<double> p99;
    std::vector<double> seconds; // from the ask to the answer's end
};
// By the reply's size and the vendor's pause between chunks.
std::map<std::pair<qsizetype, int>, Figures> figures;

// A reply of range(0) bytes streamed by a loopback vendor through the desk's ask road (the
// model client's reading, the answer bubble, the reveal and the drawer's transcript drawn every
// 16 ms, offscreen); the main thread's longest wait from the ask until the answer has ended.
void BM_LongReplyStall(benchmark::State &state)
{
    const qsizetype bytes = state.range(0);
    const int pause = int(state.range(1));
    const LongReply::Events reply = LongReply::events(bytes);
    LoopbackHttpServer vendor;
    vendor.route("POST", "/v1/chat/completions", LongReply::response(LongReply::chunks(reply.events, 8 * 1024, pause)));

    BenchDesk desk;
    desk.askOwnVendor(vendor.port());
    SessionStore &session = *desk.session;

    const QSize size(420, 720);
    OffscreenWindow off(size);
    QQmlEngine engine;
    const std::unique_ptr<QObject> made =
        showView(engine, off, size, QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/TranscriptView.qml"), &session, state);
    if (!made)
        return;
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&off] {
        off.sync();
        off.render();
    });
    frames.start(16);
    // The drawer has shown a short exchange before, as it has for a pupil who asked before: its
    // first bubbles' making (types, fonts) is not the long reply's cost.
    session.chat()->setMessages({ChatMessage::notice(ChatRole::User, QStringLiteral("3x+5=20 怎么解？")),
                                 ChatMessage::notice(ChatRole::Assistant, LongReply::step.arg(0))});
    QElapsedTimer warm;
    warm.start();
    (void)runUntil([&warm] { return warm.elapsed() >= 500; });

    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        StallProbe probe;
        if (!BenchAsk::askAndWait(session)) {
            state.SkipWithError("the answer did not end within 5 minutes");
            return;
        }
        const double seconds = double(took.nsecsElapsed()) / 1e9;
        const std::vector<double> waits = probe.waits();
        Figures &f = figures[{bytes, pause}];
        f.longest.push_back(BenchFigures::percentile(waits, 1.0));
        f.p99.push_back(BenchFigures::percentile(waits, 0.99));
        f.seconds.push_back(seconds);
        state.counters["longest_ms"] = f.longest.back();
        state.counters["p99_ms"] = f.p99.back();
        state.counters["stream_s"] = seconds;
    }
    const QList<ChatMessage> &messages = session.chat()->messages();
    const bool whole = std::any_of(messages.begin(), messages.end(), [&](const ChatMessage &m) {
        return m.role == ChatRole::Assistant && !m.streaming && m.text == reply.text;
    });
    if (!whole) {
        for (const ChatMessage &m : messages)
            std::fprintf(stderr, "%d %lld %s\n", int(m.role), static_cast<long long>(m.text.size()), qPrintable(m.text.left(60)));
        state.SkipWithError("the answer did not arrive whole");
    }
    state.SetLabel(QStringLiteral("%1 KB reply, %2 characters, %3")
                       .arg(bytes / 1024)
                       .arg(reply.text.size())
                       .arg(pause > 0 ? QStringLiteral("8 KB every %1 ms").arg(pause) : QStringLiteral("all at once"))
                       .toStdString());
}
// One run is a whole answer. The reply's size, and the vendor's pause in ms between its 8 KB
// chunks: streamed, or all at once (what piles up while the desk is busy).
BENCHMARK(BM_LongReplyStall)
    ->Args({256 << 10, 2})
    ->Args({2 << 20, 2})
    ->Args({2 << 20, 0})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    runOffscreenBenchmarks(argc, argv);
    for (const auto &[run, f] : figures) {
        std::printf("%lld KB reply, %s: the main thread's longest wait %.1f ms (median of %zu runs; worst %.1f ms), "
                    "99th percentile %.1f ms, answer ended after %.1f s\n",
                    static_cast<long long>(run.first / 1024), run.second > 0 ? "streamed" : "all at once",
                    BenchFigures::percentile(f.longest, 0.5), f.longest.size(),
                    BenchFigures::percentile(f.longest, 1.0), BenchFigures::percentile(f.p99, 0.5),
                    BenchFigures::percentile(f.seconds, 0.5));
    }
    return 0;
}
