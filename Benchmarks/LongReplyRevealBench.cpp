#include "BenchAsk.h"
#include "BenchDesk.h"
#include "BenchFigures.h"

#include "Ask/AnswerReveal.h"
#include "Ask/AskPipeline.h"
#include "Drawer/ChatActions.h"
#include "Platform/SceneGraphChoice.h"
#include "Session/ChatState.h"
#include "Support/LongReply.h"
#include "Support/RunTask.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

// The process's resident memory, in MB.
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// CPU time of every thread of the process (the render thread's drawing included), or of the
// calling thread alone, in seconds.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage use{};
    getrusage(who, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for ms, asleep while it has nothing to do (the kit's runUntil polls, and
// its own CPU would count as the desk's).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The share of one core the process used over ms of its event loop running, in percent: in
// all, and the main thread's (the ticks, the layout) apart from the drawing threads'.
struct CpuShare {
    double all = 0;
    double main = 0;
    double frames = 0; // drawn per second
};
std::atomic<int> framesDrawn{0};
CpuShare cpuPercentOver(int ms)
{
    const int frames = framesDrawn.load();
    const double cpu = cpuSeconds();
    const double mainCpu = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    return {100.0 * (cpuSeconds() - cpu) / seconds, 100.0 * (cpuSeconds(RUSAGE_THREAD) - mainCpu) / seconds,
            double(framesDrawn.load() - frames) / seconds};
}

struct Figures {
    double idleMB = 0;
    double shownAtEndPercent = 0; // of the answer, when the stream ended
    CpuShare cpuEarly;            // percent of one core while the first part reveals
    CpuShare cpuHalf;             // ... while the reveal is halfway through
    double shownMB = 0;           // above idle, the whole answer shown
    double afterNewMB = 0;        // above idle, after a new conversation
    CpuShare cpuShort;            // ... while a short answer reveals, for reference
    double keyMedianMs = 0;
    double keyWorstMs = 0;
    qsizetype characters = 0;
};
Figures figures;

// The drawer's transcript with a composer line under it, in a real window: what the pupil
// looks at and types into while a long answer is shown.
const QByteArray desk = R"(
import QtQuick
import Voze
import "qrc:/qt/qml/Voze/qml/Drawer"
Item {
    id: root
    required property SessionStore session
    TranscriptView {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: composer.top }
        session: root.session
    }
    TextInput {
        id: composer
        objectName: "Composer"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 40
        focus: true
        color: "white"
        font.pixelSize: 14
    }
}
)";

// A 2 MB answer streamed from a loopback vendor through the desk's ask road into the drawer,
// shown in a window drawn by the platform's own scene graph (under Xvfb the desk's OpenGL):
// the process's CPU while the answer reveals (early and halfway), its memory once all of it is
// shown and after a new conversation, and how long a typed key takes to reach the screen.
void BM_LongReplyReveal(benchmark::State &state)
{
    const LongReply::Events reply = LongReply::events(2 << 20);
    LoopbackHttpServer vendor;
    vendor.route("POST", "/v1/chat/completions", LongReply::response(LongReply::chunks(reply.events, 8 * 1024, 2)));

    BenchDesk bench;
    bench.askOwnVendor(vendor.port());
    SessionStore &session = *bench.session;

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(desk, QUrl(QStringLiteral("qrc:/bench/LongReplyRevealDesk.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        state.SkipWithError("the desk's view could not be made");
        return;
    }
    const std::unique_ptr<QObject> made(component.createWithInitialProperties({{"session", QVariant::fromValue(&session)}}));
    auto *root = qobject_cast<QQuickItem *>(made.get());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        state.SkipWithError("the desk's view could not be made");
        return;
    }
    QQuickWindow window;
    window.resize(420, 760);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 760));
    window.show();
    window.requestActivate();
    std::atomic<qint64> swapped{0};
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window,
                     [&swapped] {
                         swapped.store(BenchFigures::monotonicNs());
                         ++framesDrawn;
                     },
                     Qt::DirectConnection);
    auto *composer = root->findChild<QQuickItem *>(QStringLiteral("Composer"));
    composer->forceActiveFocus();

    // A short exchange first, as for a pupil who asked before.
    session.chat()->setMessages({ChatMessage::notice(ChatRole::User, QStringLiteral("3x+5=20 怎么解？")),
                                 ChatMessage::notice(ChatRole::Assistant, LongReply::step.arg(0))});
    runFor(1500);
    engine.collectGarbage();
    runFor(500);
    figures.idleMB = residentMB();

    for (auto _ : state) {
        if (!BenchAsk::askAndWait(session)) {
            state.SkipWithError("the answer did not end within 5 minutes");
            return;
        }
        ChatState &chat = *session.chat();
        const auto answerRow = [&chat]() -> qsizetype {
            for (qsizetype i = chat.messages().size() - 1; i >= 0; --i) {
                if (chat.messages()[i].role == ChatRole::Assistant && !chat.messages()[i].local)
                    return i;
            }
            return -1;
        };
        const qsizetype row = answerRow();
        if (row < 0 || chat.messages()[row].text != reply.text) {
            state.SkipWithError("the answer did not arrive whole");
            return;
        }
        const qsizetype all = AnswerReveal::characters(chat.messages()[row]);
        figures.characters = all;
        figures.shownAtEndPercent = 100.0 * double(chat.messages()[row].revealCount) / double(all);
        figures.cpuEarly = cpuPercentOver(5000);

        // Halfway: the reveal goes on from the middle of the answer, at its own pace.
        chat.editMessage(answerRow(), [all](ChatMessage &m) { m.revealCount = all / 2; });
        runFor(2000);
        figures.cpuHalf = cpuPercentOver(5000);

        // Then on to the end, a tenth at a time, each drawn.
        for (int tenth = 6; tenth <= 10; ++tenth) {
            chat.editMessage(answerRow(), [all, tenth](ChatMessage &m) { m.revealCount = all * tenth / 10; });
            runFor(300);
        }
        runFor(2000);
        engine.collectGarbage();
        runFor(1000);
        figures.shownMB = residentMB() - figures.idleMB;

        // A key typed into the composer, until the frame that shows it is on screen.
        std::vector<double> delays;
        for (int k = 0; k < 20; ++k) {
            const QString before = composer->property("text").toString();
            swapped.store(0);
            const qint64 pressed = BenchFigures::monotonicNs();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QGuiApplication::sendEvent(&window, &press);
            QGuiApplication::sendEvent(&window, &release);
            if (composer->property("text").toString() == before) {
                state.SkipWithError("the key did not reach the composer");
                return;
            }
            if (!runUntil([&swapped] { return swapped.load() != 0; }, 10000)) {
                state.SkipWithError("no frame showed the key");
                return;
            }
            delays.push_back(double(swapped.load() - pressed) / 1e6);
            runFor(150);
        }
        figures.keyMedianMs = BenchFigures::percentile(delays, 0.5);
        figures.keyWorstMs = BenchFigures::percentile(delays, 1.0);

        session.controller<ChatActions>()->newConversation();
        runFor(2000);
        engine.collectGarbage();
        runFor(1000);
        figures.afterNewMB = residentMB() - figures.idleMB;

        // For reference: what the reveal of a common answer costs in the same window.
        ChatMessage common;
        common.role = ChatRole::Assistant;
        common.text = LongReply::step.arg(1).repeated(30);
        chat.setMessages({ChatMessage::notice(ChatRole::User, BenchAsk::longQuestion), common});
        session.controller<AskPipeline>()->reveal().armReveal();
        runFor(1000);
        figures.cpuShort = cpuPercentOver(5000);

        state.counters["cpu_early_pct"] = figures.cpuEarly.all;
        state.counters["cpu_half_pct"] = figures.cpuHalf.all;
        state.counters["shown_MB"] = figures.shownMB;
        state.counters["after_new_MB"] = figures.afterNewMB;
        state.counters["key_ms"] = figures.keyMedianMs;
        state.counters["cpu_short_pct"] = figures.cpuShort.all;
    }
    state.SetLabel(QStringLiteral("2 MB reply, %1 characters").arg(figures.characters).toStdString());
}
// One run is long: the stream, two 5 s looks at the reveal, the rest of it, keys, a new start.
BENCHMARK(BM_LongReplyReveal)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace

// Run under a display (Xvfb) to draw as the desk does, with the scene graph the desk picks there
// (QSG_RHI_BACKEND=opengl draws with OpenGL whatever the driver); without one the offscreen
// platform and the software scene graph draw instead.
int main(int argc, char **argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!display) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    QString renderer;
    const bool software = !display || SceneGraphChoice::apply(&renderer) == SceneGraphChoice::Choice::Software;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("drawn by %s (the machine's OpenGL: %s)\n", software ? "Qt Quick's software renderer" : "OpenGL",
                renderer.isEmpty() ? "not asked, or none" : qPrintable(renderer));
    std::printf("2 MB answer (%lld characters), %.1f %% shown when the stream ended; idle desk %.0f MB\n"
                "CPU while it reveals: %.0f %% of one core early, %.0f %% halfway (a 3,000-character answer: %.0f %%)\n"
                "  of that on the main thread: %.0f %% early, %.0f %% halfway (%.0f %%); frames drawn a second: %.0f, %.0f (%.0f)\n"
                "memory above idle: %.0f MB with the whole answer shown, %.0f MB after a new conversation\n"
                "a typed key on screen after %.0f ms (median of 20; worst %.0f ms) with the answer shown\n",
                static_cast<long long>(figures.characters), figures.shownAtEndPercent, figures.idleMB, figures.cpuEarly.all,
                figures.cpuHalf.all, figures.cpuShort.all, figures.cpuEarly.main, figures.cpuHalf.main, figures.cpuShort.main,
                figures.cpuEarly.frames, figures.cpuHalf.frames, figures.cpuShort.frames,
                figures.shownMB, figures.afterNewMB, figures.keyMedianMs, figures.keyWorstMs);
    return 0;
}
