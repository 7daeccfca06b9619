#include "Session/AnswerReveal.h"
#include "Session/ChatState.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// A transcript of n bubbles: answered questions shown whole, and one answer still being
// written at the end with far more text waiting than the run can reveal.
QList<ChatMessage> transcript(int n)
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
    streaming.text = QStringLiteral("先把 5 移到等号右边，得到 3x = 15。").repeated(40000);
    messages.append(streaming);
    return messages;
}

void BM_RevealTick(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "AnswerRevealBench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ChatState chat;
    chat.setMessages(transcript(int(state.range(0))));
    AnswerReveal reveal(chat);
    reveal.armReveal();
    reveal.tickReveal(); // the streaming bubble's count is worked out once, outside the timing
    const qsizetype before = chat.messages().last().revealCount;
    for (auto _ : state)
        reveal.tickReveal();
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
}
