#include "Imaging/HandDetector.h"
#include "Imaging/OnnxGraph.h"
#include "Imaging/XnnModel.h"

#include "../Tests/DeriroriVarTests/Imaging/DeskPictures.h"
#include "GuiBenchMain.h"


#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

// Time per 1280x720 frame with 0, 1 and 2 hands in view, for a given number of OpenCV threads,
// frames 1/30 s apart. With no hand followed the palm detector runs every 0.1 s on the frame
// path; with one, every 0.1 s beside the joint model; with two never, and the joint model takes
// both hands in one batch, in the smaller cut-out once their sides have settled. "searches" is
// the share of frames the palm detector ran on; "median_ms" and "p90_ms" are per frame, since
// frames with a search cost more than the rest.

namespace {

QImage desk(int hands)
{
    const QList<QPoint> centres{{330, 380}, {950, 340}};
    return DeskPictures::deskWithHands(centres.mid(0, hands), 260);
}

void BM_HandDetect(benchmark::State &state)
{
    const int hands = int(state.range(0));
    HandDetector::Options options;
    options.modelFolder = QStringLiteral(VOZE_HAND_MODELS_DIR);
    options.threads = int(state.range(1));
    HandDetector detector(options);
    if (!detector.isReady()) {
        state.SkipWithError("hand models missing: run scripts/setup");
        return;
    }
    QImage frame = desk(hands);
    const cv::Mat rgb(frame.height(), frame.width(), CV_8UC3, frame.bits(), size_t(frame.bytesPerLine()));
    double seconds = 0;
    if (detector.detect(rgb, seconds).size() != size_t(hands)) {
        state.SkipWithError("the drawn hands were not all found");
        return;
    }
    const int searchesBefore = detector.palmSearches();
    std::vector<double> times;
    for (auto _ : state) {
        seconds += 1.0 / 30;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(detector.detect(rgb, seconds));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    state.counters["followed"] = detector.followedCount();
    state.counters["searches"] = double(detector.palmSearches() - searchesBefore) / double(state.iterations());
}

// Where a frame's time goes: the joint model's pass over one cut-out and over two in a batch,
// and the palm detector's over a 1280x720 frame, alone and without the detector around them.
void BM_ModelPass(benchmark::State &state)
{
    const int cuts = int(state.range(0)); // 0: the palm detector
    const int side = int(state.range(1)); // the joint model's cut-out
    const QString folder = QStringLiteral(VOZE_HAND_MODELS_DIR);
    const auto graph = OnnxGraph::readFile(
        (folder + (cuts == 0 ? QStringLiteral("/handdetect.onnx") : QStringLiteral("/handlandmark-lite.onnx"))).toStdString());
    if (!graph) {
        state.SkipWithError("hand models missing: run scripts/setup");
        return;
    }
    const cv::Size size = cuts == 0 ? cv::Size(256, 224) : cv::Size(side, side);
    const auto model = XnnModel::build(*graph, std::max(1, cuts), size.height, size.width);
    if (!model) {
        state.SkipWithError("the model cannot be set up");
        return;
    }
    const std::vector<float> input(size_t(std::max(1, cuts)) * size.area() * 3, 0.4f);
    std::vector<XnnModel::Output> outs;
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model->run(input.data(), outs));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
}

}

BENCHMARK(BM_HandDetect)
    ->ArgNames({"hands", "threads"})
    ->ArgsProduct({{0, 1, 2}, {8, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// On two threads. 0: the palm detector on a 256x224 input; 1 and 2: the joint model on one and
// two cut-outs of the full 224 and the smaller 192 pixels.
BENCHMARK(BM_ModelPass)
    ->ArgNames({"cuts", "side"})
    ->Args({0, 256})
    ->ArgsProduct({{1, 2}, {HandGeometry::jointInput, HandGeometry::quickJointInput}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
