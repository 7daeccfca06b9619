#include "BenchDesk.h"
#include "BenchFigures.h"

#include "Imaging/ImageWorkPictures.h"
#include "Platform/SceneGraphChoice.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// The desk window over a session, shown, while phone JPEGs arrive at 30 fps for 10 s as the
// transport hands them over: for each frame, the time from its arrival to the end of the
// first window frame that shows it. A frame that a newer one replaced before it was shown
// counts as not shown.

namespace {

constexpr int fps = 30;
constexpr int warmUp = 3 * fps; // before the measured ten seconds: models load, caches fill, the boot screen goes
constexpr int measured = 10 * fps;
constexpr int total = warmUp + measured;
constexpr QSize frameSize(1280, 720);
constexpr int bits = 9;
constexpr int cell = 48;

// A desk-like picture that carries its number as a row of black and white squares at the top left.
QImage numbered(int n)
{
    QImage image = BenchFigures::deskPicture(frameSize, n);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 32 + bits * cell, 32 + cell), Qt::gray);
    for (int b = 0; b < bits; ++b)
        painter.fillRect(QRect(16 + b * cell, 16, cell, cell), (n >> b) & 1 ? Qt::white : Qt::black);
    return image;
}

// The number a shown picture carries, or -1 for any other picture (the sample page).
int numberOf(const QImage &shown)
{
    if (shown.size() != frameSize)
        return -1;
    int n = 0;
    for (int b = 0; b < bits; ++b) {
        const int grey = qGray(shown.pixel(16 + b * cell + cell / 2, 16 + cell / 2));
        if (grey > 200)
            n |= 1 << b;
        else if (grey > 60)
            return -1;
    }
    return n < total ? n : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The scene graph the desk picks on this machine.
    (void)SceneGraphChoice::apply();
    std::vector<QByteArray> jpegs;
    for (int n = 0; n < total; ++n)
        jpegs.push_back(ImageWork::jpeg(numbered(n), 0.85).value_or(QByteArray()));

    BenchDesk desk;
    SessionStore &session = *desk.session;
    session.records()->editSettings([](DeskSettings &s) { s.rotation = 0; });
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(&session)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "FrameToScreenBench: the desk window did not load\n");
        return 1;
    }
    // The window's appearance booted the session and wired the transport's frame callback.
    const auto arrive = session.stream().onFrame;
    if (!arrive) {
        std::fprintf(stderr, "FrameToScreenBench: the session did not wire the transport\n");
        return 1;
    }

    // The newest published picture's number (main thread), the number in the frame being
    // synchronised (render thread, while the main thread waits), and each number's times.
    std::atomic<int> published{-1};
    std::atomic<int> syncing{-1};
    const auto arrivals = std::make_unique<std::atomic<qint64>[]>(total);
    const auto shown = std::make_unique<std::atomic<qint64>[]>(total);
    QObject::connect(session.link(), &LinkState::frameChanged, window, [&] {
        const auto frame = session.link()->frame();
        published = frame ? numberOf(*frame) : -1;
    });
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] { syncing = published.load(); },
                     Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const int n = syncing.load();
            qint64 none = 0;
            if (n >= 0)
                shown[n].compare_exchange_strong(none, BenchFigures::monotonicNs());
        },
        Qt::DirectConnection);

    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; n < total; ++n) {
            next += std::chrono::microseconds(1'000'000 / fps);
            std::this_thread::sleep_until(next);
            arrivals[n] = BenchFigures::monotonicNs();
            arrive(jpegs[std::size_t(n)]);
        }
        fed = true;
    });
    QEventLoop loop;
    QTimer check;
    QElapsedTimer after;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!fed)
            return;
        if (!after.isValid())
            after.start();
        if (after.elapsed() > 500)
            loop.quit();
    });
    check.start(10);
    loop.exec();
    feeder.join();

    std::vector<double> latencies;
    for (int n = warmUp; n < total; ++n) {
        if (shown[n] > 0)
            latencies.push_back(double(shown[n] - arrivals[n]));
    }
    const auto api = window->rendererInterface() ? window->rendererInterface()->graphicsApi() : QSGRendererInterface::Unknown;
    std::printf("frame arrival to the picture on screen, %d fps for %d s (%dx%d JPEG, desk window %dx%d, %s, scene graph %d): "
                "median %.1f ms, 95th percentile %.1f ms; shown %zu of %d (budget %.1f ms)\n",
                fps, measured / fps, frameSize.width(), frameSize.height(), window->width(), window->height(),
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toUtf8().constData(), int(api),
                BenchFigures::percentile(latencies, 0.5) / 1e6, BenchFigures::percentile(latencies, 0.95) / 1e6, latencies.size(), measured, 1000.0 / fps);
    return 0;
}
