#include "BenchDesk.h"
#include "BenchFigures.h"
#include "OffscreenWindow.h"

#include "Ask/AnswerReveal.h"
#include "Session/ChatState.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

// A transcript of n bubbles: answered questions shown whole, and one answer still being
// written at the end with more text waiting (of the streaming answer's pattern, repeated that
// often) than the run can reveal.
QList<ChatMessage> transcript(int n, int waiting = 40000, bool paragraphs = false)
{
    QList<ChatMessage> messages;
    for (int i = 0; i + 1 < n; ++i) {
        const bool user = i % 2 == 0;
        ChatMessage m = ChatMessage::notice(user ? ChatRole::User : ChatRole::Assistant,
                                            QStringLiteral("第%1条：这道题先看已知条件，再列方程。").arg(i).repeated(user ? 1 : 8));
        m.local = false;
        messages.append(m);
    }
    ChatMessage streaming;
    streaming.role = ChatRole::Assistant;
    streaming.streaming = true;
    // As one paragraph, or as a real answer comes: a step a line.
    streaming.text = QStringLiteral("先把 5 移到等号右边，得到 3x = 15。%1").arg(paragraphs ? u"\n" : u"").repeated(waiting);
    messages.append(streaming);
    return messages;
}

// Nanoseconds per tick, by where it was measured and the number of bubbles.
std::map<std::pair<QString, int>, std::vector<double>> tickNs;

void BM_RevealTick(benchmark::State &state)
{
    ChatState chat;
    chat.setMessages(transcript(int(state.range(0))));
    AnswerReveal reveal(chat);
    reveal.armReveal();
    reveal.tickReveal(); // the streaming bubble's count is worked out once, outside the timing
    const qsizetype before = chat.messages().last().revealCount;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        reveal.tickReveal();
    tickNs[{QStringLiteral("chat state"), int(state.range(0))}].push_back(double(timer.nsecsElapsed()) /
                                                                          double(state.iterations()));
    // Every tick moved the answer on: the run measured real steps, not idle ticks.
    if (chat.messages().last().revealCount != before + 3 * qsizetype(state.iterations()))
        state.SkipWithError("a tick did not move the answer");
    state.SetLabel(QStringLiteral("%1 bubbles").arg(state.range(0)).toStdString());
}
// A fixed count of ticks, so the answer never runs out of waiting text.
BENCHMARK(BM_RevealTick)
    ->Arg(3)
    ->Arg(300)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Runs the event loop for ms, so the transcript's deferred steps (its pin to the end) happen.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The tick as the drawer shows it: the transcript view over a session, offscreen, showing its
// end; each tick reveals the next characters, and the frame is laid out, synchronised and drawn.
// The answer is as long as a long real one (about 2,300 characters), not the endless text above.
void BM_DrawerRevealTick(benchmark::State &state)
{
    const QSize size(420, 720);
    BenchDesk desk;
    ChatState &chat = *desk.session->chat();
    chat.setMessages(transcript(int(state.range(0)), int(state.range(1)), state.range(2) != 0));
    OffscreenWindow off(size);
    QQmlEngine engine;
    const std::unique_ptr<QObject> made = showView(engine, off, size, QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/TranscriptView.qml"),
                                                   desk.session.get(), state);
    auto *view = qobject_cast<QQuickItem *>(made.get());
    if (!view)
        return;
    AnswerReveal reveal(chat);
    reveal.armReveal();
    reveal.tickReveal();
    off.sync();
    off.render();
    settle(600);
    off.sync();
    off.render();
    const QString bubble = QStringLiteral("ChatBubble-") + chat.messages().last().id.toString(QUuid::WithoutBraces);
    if (!itemNamed(view, bubble) || !itemNamed(view, bubble)->isVisible()) {
        state.SkipWithError("the streaming bubble is not shown");
        return;
    }
    // Making the list left garbage behind (the bubbles made at its top before it showed its
    // end); its collection is the drawer opening's cost, not a tick's.
    engine.collectGarbage();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        reveal.tickReveal();
        off.sync();
        off.render();
    }
    const QString where = state.range(1) > 100 ? QStringLiteral("drawer, a million characters waiting")
        : state.range(2) != 0                  ? QStringLiteral("drawer, a step a line")
                                               : QStringLiteral("drawer");
    tickNs[{where, int(state.range(0))}].push_back(double(timer.nsecsElapsed()) / double(state.iterations()));
    state.SetLabel(QStringLiteral("%1 bubbles, %2 characters waiting%3")
                       .arg(state.range(0))
                       .arg(chat.messages().last().text.size())
                       .arg(state.range(2) != 0 ? QStringLiteral(", a step a line") : QString())
                       .toStdString());
}
// Bubbles, how often the answer's pattern (23 characters) waits: a long real answer, or about
// a million characters; and whether it is one paragraph or a step a line. The shown text is
// laid out, turned into nodes and drawn a paragraph at a time, so one long paragraph costs
// more per tick as it grows.
BENCHMARK(BM_DrawerRevealTick)
    ->Args({3, 100, 0})
    ->Args({300, 100, 0})
    ->Args({3, 43500, 0})
    ->Args({3, 100, 1})
    ->Args({300, 100, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    runOffscreenBenchmarks(argc, argv);
    for (const QString &where :
         {QStringLiteral("chat state"), QStringLiteral("drawer"), QStringLiteral("drawer, a step a line")}) {
        const double few = BenchFigures::percentile(tickNs[{where, 3}], 0.5);
        const double many = BenchFigures::percentile(tickNs[{where, 300}], 0.5);
        if (few > 0 && many > 0)
            std::printf("one reveal tick (%s), median: 3 bubbles %.2f us, 300 bubbles %.2f us, ratio 300/3 %.2f\n",
                        where.toUtf8().constData(), few / 1e3, many / 1e3, many / few);
    }
    const double waiting = BenchFigures::percentile(tickNs[{QStringLiteral("drawer, a million characters waiting"), 3}], 0.5);
    if (waiting > 0)
        std::printf("one reveal tick (drawer), median with a million characters waiting: %.2f us\n", waiting / 1e3);
    return 0;
}
