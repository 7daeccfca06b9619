#include "Gestures/GestureEngine.h"

#include "../Tests/ZerozEziTests/Gestures/HandScript.h"

#include <benchmark/benchmark.h>

namespace {

// One framing cycle at 32 pictures a second: both hands open, pinch and hold, open to send,
// then the pause after sending; it repeats, so every phase of the engine is timed.
QList<QList<Hand21>> framingCycle(double ratioScale)
{
    auto pair = [&](HandScript::Pose pose) {
        return QList<Hand21>{HandScript::hand({0.2, 0.3}, pose, QStringLiteral("left"), ratioScale),
                             HandScript::hand({0.6, 0.5}, pose, QStringLiteral("right"), ratioScale)};
    };
    QList<QList<Hand21>> pictures;
    for (int i = 0; i < 64; ++i)
        pictures.append(pair(i < 2 || i >= 40 ? HandScript::open : HandScript::pinch));
    return pictures;
}

void runEngine(benchmark::State &state, GestureEngine engine, double ratioScale)
{
    const auto pictures = framingCycle(ratioScale);
    double now = 800000000;
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.step(pictures.at(i), now));
        i = (i + 1) % pictures.size();
        now += 1.0 / 32;
    }
    state.SetLabel("two tracked hands");
}

void BM_PinchBoxStep(benchmark::State &state)
{
    runEngine(state, GestureEngine(true, false, GestureRules::builtIn()), 1.2);
}
BENCHMARK(BM_PinchBoxStep)->Unit(benchmark::kMicrosecond);

void BM_LegacyStep(benchmark::State &state)
{
    runEngine(state, GestureEngine(), 1.0);
}
BENCHMARK(BM_LegacyStep)->Unit(benchmark::kMicrosecond);

}
