#include "BenchFigures.h"
#include "StallProbe.h"

#include "Ask/AskPipeline.h"
#include "Guides/SetupGuide.h"
#include "Records/DeskSettings.h"
#include "Records/KeyStore.h"
#include "Session/SessionStore.h"
#include "Session/ChatState.h"
#include "Support/HeldBackKeyring.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"
#include "Support/TraceLines.h"
#include "Support/SessionKit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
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
// thread's longest wait: what a click at that moment would have waited. Each start runs in a
// process of its own, as the pupil's desk starts: a second start in one process finds fonts,
// types and components made already, and waits less.

namespace {

constexpr char childFlag[] = "--held-start=";
constexpr char sendFlag[] = "--held-send=";
// How long the held questions are watched going out.
constexpr int sendWatchMs = 10'000;

struct Figures {
    std::vector<double> longest; // ms, one per run
    std::vector<double> p99;
    std::vector<double> back; // ms from the window's first frame until all are in the drawer
    QStringList waits;        // per run, its waits of 30 ms or more as "s after the first frame:ms"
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

// One start, in this child process: prints "longest=<ms> p99=<ms> back=<ms> waits=<s:ms,...>",
// the waits of 30 ms or more with when they came after the window's first frame.
int runStart(int count)
{
    const QByteArray bytes = heldFile(count);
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
        std::printf("error=the desk window did not load\n");
        return 1;
    }
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
    if (!runUntil([&] { return drawn; }, 30000)) {
        std::printf("error=the desk window drew no frame\n");
        return 1;
    }
    StallProbe probe;
    QElapsedTimer since;
    since.start();
    const ChatState &chat = *session->chat();
    // Every question and the line that they wait, in the session and as rows of the drawer's
    // transcript.
    const auto inDrawer = [window] {
        const auto *list = window->findChild<QObject *>(QStringLiteral("ChatTranscriptList"));
        return list ? list->property("count").toInt() : 0;
    };
    if (!runUntil([&] { return count == 0 || (chat.messages().size() > count && inDrawer() > count); }, 120000)) {
        std::printf("error=the held questions did not all come back within 2 minutes\n");
        return 1;
    }
    const double back = double(since.nsecsElapsed()) / 1e6;
    (void)runUntil([] { return false; }, 1000);
    const std::vector<StallProbe::Wait> waits = probe.timedWaits();
    std::vector<double> ms;
    QStringList long30;
    double before = 0;
    for (const StallProbe::Wait &w : waits) {
        ms.push_back(w.ms);
        // Calls posted during one stall wait less and less: the stall is named once, by the
        // first of them.
        if (w.ms >= 30 && w.ms > before)
            long30 << QStringLiteral("%1:%2").arg(w.atS, 0, 'f', 2).arg(w.ms, 0, 'f', 0);
        before = w.ms;
    }
    std::printf("longest=%.1f p99=%.1f back=%.1f waits=%s\n", BenchFigures::percentile(ms, 1.0),
                BenchFigures::percentile(ms, 0.99), back, qPrintable(long30.join(u',')));
    std::fflush(stdout);
    return 0;
}

// The held questions going out, in this child process: the desk window with the drawer over
// count held questions, then the keyring answering. Each is answered, or its failure told, at
// once (the model stand-in answers on loopback; a route without its key fails at once), so they
// go as fast as the desk takes them. For sendWatchMs from the first one ended, the main
// thread's waits; prints "longest=<ms> p99=<ms> sent=<questions ended> waits=<s:ms,...>".
int runSend(int count)
{
    // The pupil's own model, as the desk's services read it at their start.
    qputenv("RODAZA_CAP_HUB", "0");
    LoopbackHttpServer model;
    const QString words = QStringLiteral("先想清楚题目问的是什么，再列出算式一步一步地算，最后把结果代回去检查一遍。").repeated(3);
    model.route("POST", "/v1/chat/completions",
                HttpResponse::sse({QByteArray("data: ") + QJsonDocument(QJsonObject{
                    {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("delta"),
                        QJsonObject{{QStringLiteral("content"), words}}}}}}}).toJson(QJsonDocument::Compact) + "\n\n",
                                   "data: [DONE]\n\n"}));
    auto keyring = std::make_unique<HeldBackKeyring>();
    keyring->setSilent();
    HeldBackKeyring &secrets = *keyring;
    SessionKit kit(std::move(keyring));
    kit.writeRecord(AskPipeline::heldFileName, heldFile(count));
    // The pupil's own model: the stand-in.
    QJsonObject settings = DeskSettings::defaults({}).toJson();
    settings.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
    settings.insert(QStringLiteral("modelBase"), model.baseUrl() + QStringLiteral("/v1"));
    settings.insert(QStringLiteral("modelName"), QStringLiteral("own-model"));
    settings.insert(QStringLiteral("alwaysRead"), false);
    kit.writeRecord(QStringLiteral("settings.json"), QJsonDocument(settings).toJson(QJsonDocument::Compact));
    // Its key kept beside the records, as while no keyring answered.
    kit.writeRecord(KeyStore::fileName, "sk-own\n");
    const std::unique_ptr<SessionStore> session = kit.open();
    (void)SetupGuide::markDone(session->root() + u'/' + SetupGuide::fileName);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::printf("error=the desk window did not load\n");
        return 1;
    }
    const ChatState &chat = *session->chat();
    const auto inDrawer = [window] {
        const auto *list = window->findChild<QObject *>(QStringLiteral("ChatTranscriptList"));
        return list ? list->property("count").toInt() : 0;
    };
    if (!runUntil([&] { return chat.messages().size() > count && inDrawer() > count; }, 120000)) {
        std::printf("error=the held questions did not come back within 2 minutes\n");
        return 1;
    }
    (void)runUntil([] { return false; }, 1000);
    // The keyring answers.
    secrets.answer(HeldBackKeyring::Mode::Gives);
    const auto *pipeline = session->controller<AskPipeline>();
    const auto done = [&kit] { return traceLines(kit.env).filter(QStringLiteral("status chat done ")).size(); };
    if (!runUntil([&] { return done() > 0; }, 30000)) {
        std::printf("error=no held question went out within 30 s; the desk said: %s\n",
                    qPrintable(traceLines(kit.env).filter(QStringLiteral("chat")).mid(0, 8).join(u'|')));
        return 1;
    }
    StallProbe probe;
    const qsizetype from = done();
    (void)runUntil([] { return false; }, sendWatchMs);
    const qsizetype sent = done() - from;
    const std::vector<StallProbe::Wait> waits = probe.timedWaits();
    std::vector<double> ms;
    QStringList long30;
    double before = 0;
    for (const StallProbe::Wait &w : waits) {
        ms.push_back(w.ms);
        if (w.ms >= 30 && w.ms > before)
            long30 << QStringLiteral("%1:%2").arg(w.atS, 0, 'f', 2).arg(w.ms, 0, 'f', 0);
        before = w.ms;
    }
    std::printf("longest=%.1f p99=%.1f sent=%lld going=%d waits=%s\n", BenchFigures::percentile(ms, 1.0),
                BenchFigures::percentile(ms, 0.99), static_cast<long long>(sent), pipeline->heldGoing() ? 1 : 0,
                qPrintable(long30.join(u',')));
    std::fflush(stdout);
    return 0;
}

struct SendFigures {
    std::vector<double> longest;
    std::vector<double> p99;
    std::vector<double> sent;
    QStringList waits;
};
std::map<int, SendFigures> sendFigures;

void BM_HeldSendStall(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        const BenchFigures::ChildCase run =
            BenchFigures::runChildCase({QLatin1String(sendFlag) + QString::number(count)}, QStringLiteral("longest"));
        if (!run.error.isEmpty()) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        const auto field = [&run](const char *key) { return run.field(QLatin1String(key)); };
        SendFigures &f = sendFigures[count];
        f.longest.push_back(field("longest").toDouble());
        f.p99.push_back(field("p99").toDouble());
        f.sent.push_back(field("sent").toDouble());
        f.waits.push_back(field("waits"));
        state.counters["longest_ms"] = f.longest.back();
        state.counters["p99_ms"] = f.p99.back();
        state.counters["sent"] = f.sent.back();
    }
    state.SetLabel(QStringLiteral("%1 held questions going out").arg(count).toStdString());
}
// 2,000 held questions going out with the drawer in view, each answered at once.
BENCHMARK(BM_HeldSendStall)->Arg(2000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_HeldRestoreStall(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        const BenchFigures::ChildCase run =
            BenchFigures::runChildCase({QLatin1String(childFlag) + QString::number(count)}, QStringLiteral("longest"));
        if (!run.error.isEmpty()) {
            state.SkipWithError(run.error.toStdString().c_str());
            return;
        }
        const auto field = [&run](const char *key) { return run.field(QLatin1String(key)); };
        Figures &f = figures[count];
        f.longest.push_back(field("longest").toDouble());
        f.p99.push_back(field("p99").toDouble());
        f.back.push_back(field("back").toDouble());
        f.waits.push_back(field("waits"));
        state.counters["longest_ms"] = f.longest.back();
        state.counters["p99_ms"] = f.p99.back();
        state.counters["back_ms"] = f.back.back();
    }
    state.SetLabel(QStringLiteral("%1 held questions, %2 KB").arg(count).arg(heldFile(count).size() / 1024).toStdString());
}
// One run is one start, each in a fresh process as the pupil's desk starts. None held (the
// window's own frames), one (the drawer opening over it), and 25,000.
BENCHMARK(BM_HeldRestoreStall)->Arg(0)->Arg(1)->Arg(25000)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(childFlag)) {
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            return runStart(QByteArray(argv[i] + sizeof childFlag - 1).toInt());
        }
        if (QByteArray(argv[i]).startsWith(sendFlag)) {
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            return runSend(QByteArray(argv[i] + sizeof sendFlag - 1).toInt());
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[count, f] : figures) {
        std::printf("%d held questions: the main thread's longest wait %.1f ms (median of %zu starts; worst %.1f ms), "
                    "99th percentile %.1f ms, all in the drawer %.0f ms after the window's first frame\n",
                    count, BenchFigures::percentile(f.longest, 0.5), f.longest.size(),
                    BenchFigures::percentile(f.longest, 1.0), BenchFigures::percentile(f.p99, 0.5),
                    BenchFigures::percentile(f.back, 0.5));
        for (qsizetype run = 0; run < f.waits.size(); ++run)
            std::printf("  start %lld: waits of 30 ms or more (s after the first frame:ms): %s\n", static_cast<long long>(run + 1),
                        f.waits[run].isEmpty() ? "none" : qPrintable(f.waits[run]));
    }
    for (const auto &[count, f] : sendFigures) {
        std::printf("%d held questions going out (%d s watched): the main thread's longest wait %.1f ms (median of %zu "
                    "runs; worst %.1f ms), 99th percentile %.1f ms, %.0f answered\n",
                    count, sendWatchMs / 1000, BenchFigures::percentile(f.longest, 0.5), f.longest.size(),
                    BenchFigures::percentile(f.longest, 1.0), BenchFigures::percentile(f.p99, 0.5),
                    BenchFigures::percentile(f.sent, 0.5));
        for (qsizetype run = 0; run < f.waits.size(); ++run)
            std::printf("  run %lld: waits of 30 ms or more (s after the first request:ms): %s\n",
                        static_cast<long long>(run + 1), f.waits[run].isEmpty() ? "none" : qPrintable(f.waits[run]));
    }
    return 0;
}
