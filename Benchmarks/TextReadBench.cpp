#include "Imaging/ImageWork.h"
#include "Imaging/QuestionTextGate.h"
#include "Pose/CameraPoseDetector.h"

#include "../Tests/DeriroriVarTests/Imaging/PaperPictures.h"
#include "GuiBenchMain.h"

#include <QFuture>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

// Wall time of the question-text gate on a 960-pixel crop and of one camera-pose check (text
// boxes of a turned page, promotion, the vote), with 1 or 2 pool threads each running its own
// request at once on its own engine. Engines are loaded before timing, as a pool thread keeps
// them. Time per iteration is for all of the iteration's requests together.

namespace {

// Runs fn once on each of the pool's threads at the same time; false when any answer was wrong.
template <typename Fn>
bool together(QThreadPool &pool, Fn fn)
{
    QList<QFuture<bool>> answers;
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        answers.append(QtConcurrent::run(&pool, fn));
    bool right = true;
    for (QFuture<bool> &answer : answers)
        right = answer.result() && right;
    return right;
}

template <typename Fn>
void measure(benchmark::State &state, Fn fn)
{
    const int threads = int(state.range(0));
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    pool.setExpiryTimeout(-1);
    if (!together(pool, fn)) {
        state.SkipWithError("the drawn text was not read as expected");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(together(pool, fn));
    state.SetItemsProcessed(state.iterations() * threads);
}

void BM_TextGate(benchmark::State &state)
{
    const QByteArray crop = ImageWork::jpeg(PaperPictures::questionCrop(PaperPictures::questions.mid(0, 2)), 0.85)
                                .value_or(QByteArray());
    measure(state, [crop] { return QuestionTextGate::hasQuestionText(crop); });
}

void BM_PoseCheck(benchmark::State &state)
{
    const QImage turned = PaperPictures::page().transformed(QTransform().rotate(90));
    measure(state, [turned] {
        const auto boxes = ImageWork::promotePoseBoxes(ImageWork::ocrTextBoxes(turned, true));
        return CameraPoseDetector::detect(boxes, std::nullopt, 0).suggestedRotationDelta == 90;
    });
}

}

BENCHMARK(BM_TextGate)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PoseCheck)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
