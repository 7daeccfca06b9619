#include "BenchFigures.h"
#include "GuiBenchMain.h"
#include "StallProbe.h"

#include "Ask/AskPipeline.h"
#include "Guides/SetupGuide.h"
#include "Session/ChatState.h"
#include "Support/HeldBackKeyring.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// The desk's start with questions a quit left waiting for the keyring ("held_questions.json"):
// the desk window made over the session as the app makes it (its appearance boots the session,
// which reads the file), the keyring still silent so every question stays held. From the
// window's first frame until the drawer holds them all and a second of frames more, the main
// thread's longest wait: what a click at that moment would have waited.

namespace {

struct Figures {
    std::vector<double> longest; // ms, one per run
    std::vector<double> p99;
    std::vector<double> back; // ms from the window's first frame until all are in the drawer
};
std::map<int, Figures> figures;

// A question as the desk files it, about 200 bytes: 25,000 make about 5 MB.
QByteArray heldFile(int count)
{
    QJsonArray questions;
    for (int n = 1; n <= count; ++n) {
        const QString text = QStringLiteral("第%1题：一个长方形的长是 %2 厘米，宽比长少 3 厘米，它的周长和面积各是多少？请写出过程。")
                                 .arg(n)
                                 .arg(n % 97 + 5);
        questions.append(QJsonObject{{QStringLiteral("user"), text},
                                     {QStringLiteral("visual"), QStringLiteral("socratic")},
                                     {QStringLiteral("restoreText"), text}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("questions"), questions}}).toJson(QJsonDocument::Compact);
}

void BM_HeldRestoreStall(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray bytes = heldFile(count);
    for (auto _ : state) {
        auto keyring = std::make_unique<HeldBackKeyring>();
        keyring->setSilent();
        SessionKit kit(std::move(keyring));
        if (count > 0)
            kit.writeRecord(AskPipeline::heldFileName, bytes);
        const std::unique_ptr<SessionStore> session = kit.open();
        // A pupil past the first run: the board is in view.
        (void)SetupGuide::markDone(session->root() + u'/' + SetupGuide::fileName);

        QQmlApplicationEngine engine;
        engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
        auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window) {
            state.SkipWithError("the desk window did not load");
            return;
        }
        bool drawn = false;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
        if (!runUntil([&] { return drawn; }, 30000)) {
            state.SkipWithError("the desk window drew no frame");
            return;
        }
        StallProbe probe;
        QElapsedTimer since;
        since.start();
        const ChatState &chat = *session->chat();
        // Every question and the line that they wait.
        if (!runUntil([&] { return count == 0 || chat.messages().size() > count; }, 120000)) {
            state.SkipWithError("the held questions did not all come back within 2 minutes");
            return;
        }
        const double back = double(since.nsecsElapsed()) / 1e6;
        (void)runUntil([] { return false; }, 1000);
        const std::vector<double> waits = probe.waits();
        Figures &f = figures[count];
        f.longest.push_back(BenchFigures::percentile(waits, 1.0));
        f.p99.push_back(BenchFigures::percentile(waits, 0.99));
        f.back.push_back(back);
        state.counters["longest_ms"] = f.longest.back();
        state.counters["p99_ms"] = f.p99.back();
        state.counters["back_ms"] = back;
    }
    state.SetLabel(QStringLiteral("%1 held questions, %2 KB").arg(count).arg(bytes.size() / 1024).toStdString());
}
// One run is one start. None held (the window's own frames), one (the drawer opening over it),
// and 25,000.
BENCHMARK(BM_HeldRestoreStall)->Arg(0)->Arg(1)->Arg(25000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    runGuiBenchmarks(argc, argv);
    for (const auto &[count, f] : figures) {
        std::printf("%d held questions: the main thread's longest wait %.1f ms (median of %zu starts; worst %.1f ms), "
                    "99th percentile %.1f ms, all in the drawer %.0f ms after the window's first frame\n",
                    count, BenchFigures::percentile(f.longest, 0.5), f.longest.size(),
                    BenchFigures::percentile(f.longest, 1.0), BenchFigures::percentile(f.p99, 0.5),
                    BenchFigures::percentile(f.back, 0.5));
    }
    return 0;
}
