#include "../Tests/ZerozEziTests/Gestures/DrawnHand.h"

#include "BenchDesk.h"
#include "BenchFigures.h"
#include "OffscreenWindow.h"

#include "Records/QuestionBox.h"
#include "Views/LiveFrameView.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr QSize pictureSize(1280, 720);
constexpr int pictureCount = 30; // one second at 30 fps, each picture its own

// Distinct pictures, so each one is a new texture as from the phone.
const std::vector<QImage> &pictures()
{
    static const std::vector<QImage> made = [] {
        std::vector<QImage> list;
        for (int k = 0; k < pictureCount; ++k)
            list.push_back(BenchFigures::deskPicture(pictureSize, k));
        return list;
    }();
    return made;
}

std::vector<double> syncTimes;
std::vector<double> frameTimes;
std::vector<double> boardTimes;

// Milliseconds: the median, which a busy machine's stray pauses move least.
double medianMs(const std::vector<double> &times)
{
    return BenchFigures::percentile(times, 0.5) * 1e3;
}

// New pictures to the live picture item: set, polished and synchronised (the texture made),
// timed without the drawing (a render thread's part) or with it (offscreen, on this thread).
void showPictures(benchmark::State &state, bool withDrawing, std::vector<double> &times)
{
    OffscreenWindow off(pictureSize);
    LiveFrameView view(off.window.contentItem());
    view.setSize(pictureSize);
    std::size_t at = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        view.setImage(pictures()[at++ % pictures().size()]);
        off.sync();
        if (withDrawing)
            off.render();
        const double spent = double(timer.nsecsElapsed()) / 1e9;
        if (!withDrawing)
            off.render();
        state.SetIterationTime(spent);
        times.push_back(spent);
    }
}

void BM_PictureToScene(benchmark::State &state)
{
    showPictures(state, false, syncTimes);
}

void BM_PictureOnScreen(benchmark::State &state)
{
    showPictures(state, true, frameTimes);
}

// The whole picture area of the board over a session: each frame publishes a new picture and
// moves a hand and the finger laser with its trail, with two boxes and a paper outline
// standing; the picture goes through the session's state to the item, the overlay repaints,
// and the frame is drawn.
void BM_BoardPictureFrame(benchmark::State &state)
{
    BenchDesk desk;
    SessionStore &s = *desk.session;
    s.link()->setUsingSample(false);
    OffscreenWindow off(pictureSize);
    QQmlEngine engine;
    const std::unique_ptr<QObject> made =
        showView(engine, off, pictureSize, QStringLiteral("qrc:/qt/qml/Voze/qml/Board/BoardPicture.qml"), &s, state);
    if (!made)
        return;
    s.hands()->setBoxes({QuestionBox::make({0.1, 0.2, 0.3, 0.3}, QStringLiteral("auto"), 1),
                         QuestionBox::make({0.55, 0.2, 0.3, 0.3}, QStringLiteral("auto"), 2)});
    s.hands()->setPaperQuad(PaperQuad::axisAligned(0.05));
    std::size_t at = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        s.link()->setFrame(pictures()[at % pictures().size()]);
        const double drift = 0.01 * double(at % 20);
        s.hands()->setHands({DrawnHand::hand(QPointF(0.3 + drift, 0.8))});
        QList<LaserTrailSample> trail;
        for (int k = 0; k < 12; ++k)
            trail.append({0.5 + drift + 0.01 * k, 0.4 + 0.005 * k, (k + 1) / 12.0});
        s.hands()->setLaser(LaserPoint{trail.last().x, trail.last().y, trail.last().x, trail.last().y, true, 0.9, 0});
        s.hands()->setLaserTrail(trail);
        ++at;
        off.sync();
        off.render();
        const double spent = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(spent);
        boardTimes.push_back(spent);
    }
}

BENCHMARK(BM_PictureToScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_PictureOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_BoardPictureFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    runOffscreenBenchmarks(argc, argv, [] { (void)pictures(); }); // the pictures are made before any timing
    const double budget = 1000.0 / 30;
    std::printf("main-thread ms per 1280x720 picture at 30 fps (budget %.1f ms), median: to scene %.3f, drawn %.3f, "
                "board area with a hand, laser, boxes and paper %.3f\n",
                budget, medianMs(syncTimes), medianMs(frameTimes), medianMs(boardTimes));
    return 0;
}
