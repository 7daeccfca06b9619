// The desk's reading road with its real engines (the reader the desk's services make) against
// speech services and a speech tool that keep it waiting: the window must keep answering while
// a reading starts, is stopped and the desk goes.
#include "DeriroriVarTests/Voice/SinkRecorder.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/SilentSpeechService.h"
#include "Support/SocketListener.h"
#include "Support/SpeechDispatcher.h"
#include "Support/SpeechToolDesk.h"
#include "Voice/SpeechService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

// Between the desk and the real speech service: passes everything on both ways, but holds each
// connection's voice listing back for holdFor, as the service of a busy machine takes seconds
// to list its 13,000 voices. Everything else, and the listing itself, passes at once. It sees how
// long the service, with the hold, took to answer.
class SlowListingRelay {
public:
    SlowListingRelay(const QString &path, QString service, std::chrono::milliseconds holdFor)
        : m_service(std::move(service)), m_holdFor(holdFor), m_listener(path, [this](int fd) { relay(fd); })
    {
        m_clock.start();
    }
    ~SlowListingRelay()
    {
        m_stopping = true;
        m_listener.stop();
    }
    [[nodiscard]] bool listening() const { return m_listener.listening(); }
    // Listings held back so far.
    [[nodiscard]] int held() const { return m_held.load(); }
    // Connections taken so far.
    [[nodiscard]] int callers() const { return m_callers.load(); }
    // The longest the service (with the hold) took to begin an answer since the last forget(),
    // counting one it has not begun yet.
    [[nodiscard]] qint64 slowestAnswerMs() const
    {
        const std::lock_guard lock(m_lock);
        qint64 slowest = m_slowest;
        for (const auto &[connection, askedAt] : m_asked)
            slowest = std::max(slowest, m_clock.elapsed() - askedAt);
        return slowest;
    }
    [[nodiscard]] bool answeredAll() const
    {
        const std::lock_guard lock(m_lock);
        return m_asked.empty();
    }
    void forget()
    {
        const std::lock_guard lock(m_lock);
        m_slowest = 0;
    }

private:
    void relay(int client)
    {
        ++m_callers;
        const int up = TestSockets::connectUnix(m_service);
        if (up < 0)
            return;
        m_listener.track(up);
        TestSockets::pump(client, up, [this, client](int from, const QByteArray &bytes) {
            {
                const std::lock_guard lock(m_lock);
                if (from == 0) {
                    m_asked.try_emplace(client, m_clock.elapsed());
                } else if (const auto asked = m_asked.find(client); asked != m_asked.end()) {
                    m_slowest = std::max(m_slowest, m_clock.elapsed() - asked->second);
                    m_asked.erase(asked);
                }
            }
            if (from == 0 && bytes.contains("LIST SYNTHESIS_VOICES")) {
                ++m_held;
                QElapsedTimer held;
                held.start();
                while (held.elapsed() < m_holdFor.count() && !m_stopping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return bytes;
        });
        const std::lock_guard lock(m_lock);
        m_asked.erase(client);
        m_listener.untrack(up);
        ::close(up);
    }

    QString m_service;
    std::chrono::milliseconds m_holdFor;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_held{0};
    std::atomic<int> m_callers{0};
    QElapsedTimer m_clock;
    mutable std::mutex m_lock;
    std::map<int, qint64> m_asked; // connection → when its unanswered call went to the service
    qint64 m_slowest = 0;
    SocketListener m_listener;
};

const QString reading = ReadAloud::readingLine;
const QString noAnswer = ReadAloud::noAnswerLine;

using SpeechTool::asIs;
using SpeechTool::longAnswer; // 2,000 characters are about the road's worst case
// Each voice the file engine and the command engine try fails at once, so the speech service is asked.
using SpeechTool::mute;

// The speech tool's desk, whose speech service is whatever the test puts on its socket.
struct StallDesk : SpeechToolDesk {
    enum class Service { StandIn, Real };
    explicit StallDesk(const QByteArray &toolScript, Service service = Service::StandIn) : SpeechToolDesk(toolScript)
    {
        if (service == Service::Real)
            return;
        socketPath = kit.env.root() + QStringLiteral("/speechd.sock");
        speakThrough(socketPath);
    }
    // The desk reaches the real speech service of this runtime folder through a relay that holds
    // the service's voice listing back for holdListingFor.
    [[nodiscard]] std::unique_ptr<SlowListingRelay> relayTheService(const QString &runtime,
                                                                    std::chrono::milliseconds holdListingFor)
    {
        const QString path = kit.env.root() + QStringLiteral("/speechd-relay.sock");
        auto relay = std::make_unique<SlowListingRelay>(path, runtime + QStringLiteral("/speech-dispatcher/speechd.sock"),
                                                        holdListingFor);
        speakThrough(path);
        return relay;
    }
    // The reading started, or ended without starting.
    [[nodiscard]] bool startedOrEnded() const { return status() != reading || !trace("status speak start").isEmpty(); }
    // The desk goes: the session, then the services with the reader.
    qint64 quit()
    {
        QElapsedTimer took;
        took.start();
        session.reset();
        kit.services.reset();
        QCoreApplication::processEvents();
        return took.elapsed();
    }

    QString socketPath;
};

// What the old road held the window for was seconds; a loaded two-core machine stays far under this.
constexpr qint64 heldLimitMs = 1000;

// Whether the service behind relay kept the desk waiting past what the desk gives it for the step
// it gave up at: the open's 30 s of the service's time, or a call's 3 s.
// Two starved processors have taken longer than both; a service that answered well inside them
// is never given up.
bool serviceKeptItWaiting(const SlowListingRelay &relay, const QString &step)
{
    const qint64 slowest = relay.slowestAnswerMs();
    if (step == u"open")
        return slowest >= 25'000;
    return (step == u"say" || step == u"stop") && slowest >= 2000;
}

// Asks desk to read text as a pupil would on a starved machine: once more, after the service has
// caught up, only when the first ask was given up on a service that kept it waiting (above).
// True once a reading started.
bool readAskingAgain(StallDesk &desk, SlowListingRelay &relay, const QString &text)
{
    for (int ask = 1; ask <= 2; ++ask) {
        relay.forget();
        const qsizetype gaveUpBefore = desk.trace("status speak service no answer engine=nsspeech").size();
        desk.read->speak(text, QUuid::createUuid());
        EXPECT_EQ(desk.status(), reading);
        if (!runUntil([&] { return desk.startedOrEnded(); }, 60000)) {
            ADD_FAILURE() << "the reading neither started nor ended: " << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
            return false;
        }
        if (!desk.trace("status speak start").isEmpty())
            return true;
        const QStringList gaveUp = desk.trace("status speak service no answer engine=nsspeech");
        const QString step = gaveUp.size() > gaveUpBefore ? gaveUp.last().section(QStringLiteral("step="), 1) : QString();
        if (!serviceKeptItWaiting(relay, step)) {
            ADD_FAILURE() << "a service that answered within " << relay.slowestAnswerMs()
                          << " ms was given up: " << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
            return false;
        }
        EXPECT_EQ(desk.status(), noAnswer) << "the pupil is told the reading got no answer";
        std::cerr << "the speech service kept the desk waiting " << relay.slowestAnswerMs() << " ms at step=" << step.toStdString()
                  << "; asking again once it has caught up\n";
        if (!runUntil([&] { return relay.answeredAll() && !SpeechService::shared().busy(); }, 120'000)) {
            ADD_FAILURE() << "the speech service never caught up";
            return false;
        }
    }
    ADD_FAILURE() << "the speech service kept the desk waiting at both asks: " << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
    return false;
}

// Takes 5 s before it renders or speaks, then does so with the real tool.
const QByteArray slow = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\nsleep 5\nexec @REAL@ \"$@\"\n";

} // namespace

TEST(ReadingStall, ASilentSpeechServiceNeverHoldsTheWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    using Mode = SilentSpeechService::Mode;
    for (const auto &[name, mode] : {std::pair{"never answers", Mode::NeverAnswers}, {"answers the greeting only", Mode::AnswersTheGreetingOnly}}) {
        SCOPED_TRACE(name);
        // A sound server with no speaker: the file engine cannot play, and the reading still goes
        // to the speech service (with no server and no sound card it would be told at once).
        PulseDaemon pulse({});
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
        StallDesk desk(mute);
        desk.kit.env.set("PULSE_SERVER", pulse.server());
        SilentSpeechService service(desk.socketPath, mode, std::chrono::seconds(12));
        ASSERT_TRUE(service.listening());
        desk.open();
        LoopStall watch;

        desk.read->speak(longAnswer(2000), QUuid::createUuid());
        EXPECT_EQ(desk.status(), reading);
        ASSERT_TRUE(runUntil([&] { return desk.status() != reading; }, 40000))
            << "the reading never ended: " << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
        EXPECT_LT(watch.longestMs(), heldLimitMs) << "the window was held while the reading started";
        EXPECT_EQ(desk.status(), noAnswer) << "the pupil is told the reading got no answer";
        EXPECT_FALSE(desk.session->voice()->speaking());
        EXPECT_GE(service.callers(), 1) << "the speech service was asked";
        EXPECT_EQ(desk.trace("status speak service no answer engine=nsspeech step=open").size(), 1);

        // The next reading, stopped at once while it starts (the service still holds the last call).
        watch.restart();
        desk.read->speak(longAnswer(300), QUuid::createUuid());
        desk.read->stopSpeaking();
        EXPECT_EQ(desk.status(), ReadAloud::stoppedLine) << "the stop shows at once";
        runUntil([] { return false; }, 1500);
        EXPECT_EQ(desk.status(), ReadAloud::stoppedLine) << "nothing of the stopped reading comes after";
        EXPECT_LT(watch.longestMs(), heldLimitMs) << "the window was held while the reading stopped";

        // And the desk goes.
        watch.restart();
        EXPECT_LT(desk.quit(), heldLimitMs) << "quitting waited on the speech service";
        EXPECT_LT(watch.longestMs(), heldLimitMs);
    }
}

TEST(ReadingStall, ASlowSpeechToolNeverHoldsTheWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    StallDesk desk(slow);
    PulseDaemon pulse({.sinks = {{QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"), "Built-in Audio Analog Stereo"}}});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    desk.open();
    QTemporaryDir tmp;
    desk.kit.env.set("TMPDIR", tmp.path());
    LoopStall watch;

    // Stopped while the tool still renders: at once, and nothing of it plays or stays behind.
    desk.read->speak(longAnswer(300), QUuid::createUuid());
    EXPECT_EQ(desk.status(), reading);
    runUntil([] { return false; }, 1000);
    desk.read->stopSpeaking();
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    runUntil([] { return false; }, 6000);
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_TRUE(desk.trace("status speak start").isEmpty());
    EXPECT_TRUE(QDir(tmp.path()).entryList({"zizivizo-say-*"}, QDir::Files).isEmpty()) << "no rendered file is left";
    EXPECT_LT(watch.longestMs(), heldLimitMs) << "the window was held while the tool rendered";

    // Let run, the reading starts once the tool has rendered, and the window answered all along.
    watch.restart();
    const QUuid bubble = QUuid::createUuid();
    desk.read->speak(longAnswer(300), bubble);
    ASSERT_TRUE(runUntil([&] { return !desk.trace("status speak start").isEmpty(); }, 40000)) << desk.status().toStdString();
    EXPECT_EQ(desk.trace("status speak start").first().section(u' ', -1), "engine=sayfile");
    EXPECT_EQ(desk.status(), reading);
    EXPECT_EQ(desk.session->voice()->speakingID(), bubble);
    EXPECT_LT(watch.longestMs(), heldLimitMs) << "the window was held while the reading started";

    watch.restart();
    desk.read->stopSpeaking();
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_FALSE(desk.session->voice()->speaking());
    EXPECT_LT(desk.quit(), heldLimitMs);
    EXPECT_LT(watch.longestMs(), heldLimitMs);
}

// The real speech service, healthy but slow to list its voices (a busy machine), with the
// speech tool failing: the desk waits for a service that answers and reads the answer through
// it, and the pupil is told it plays, as it does on the speaker.
TEST(ReadingStall, AHealthySpeechServiceSlowToListItsVoicesReadsTheAnswer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "speech-dispatcher or parec is not installed (scripts/setup installs them)";
    StallDesk desk(mute, StallDesk::Service::Real);
    const QString speaker = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
    PulseDaemon pulse({.sinks = {{speaker, "Built-in Audio Analog Stereo"}}});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    SpeechDispatcher service(runtime);
    ASSERT_GT(service.pid(), 0) << "the speech service did not start";
    ASSERT_TRUE(service.warm()) << "the speech service read nothing with its own tool";
    const std::unique_ptr<SlowListingRelay> relay = desk.relayTheService(runtime, std::chrono::seconds(8));
    ASSERT_TRUE(relay->listening());
    desk.open();
    QTemporaryDir recordings;
    SinkRecorder onSpeaker(speaker, recordings.filePath(QStringLiteral("speaker.wav")));
    LoopStall watch;

    ASSERT_TRUE(readAskingAgain(desk, *relay, longAnswer(300)));
    EXPECT_EQ(desk.status(), reading) << "the pupil is told it plays: " << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
    EXPECT_EQ(desk.trace("status speak start").value(0).section(u' ', -1), "engine=nsspeech");
    EXPECT_GE(relay->held(), 1) << "the voice listing was held back";
    EXPECT_TRUE(desk.session->voice()->speaking());
    runUntil([] { return false; }, 3000);
    const auto heard = onSpeaker.stop();
    ASSERT_TRUE(heard);
    EXPECT_GT(heard->maximum, 0.05) << "the speech service read the answer on the speaker";
    EXPECT_LT(watch.longestMs(), heldLimitMs) << "the window was held while the service opened";

    desk.read->stopSpeaking();
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_LT(desk.quit(), heldLimitMs);
}

// The real speech service, reading, is stopped (SIGSTOP) and the pupil presses Escape: the
// stop shows at once and the desk quits, while the service answers nothing.
TEST(ReadingStall, AStoppedSpeechServiceNeverHoldsTheWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        GTEST_SKIP() << "speech-dispatcher is not installed (scripts/setup installs it)";
    StallDesk desk(mute, StallDesk::Service::Real);
    PulseDaemon pulse({.sinks = {{QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"), "Built-in Audio Analog Stereo"}}});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    // Kept up while no client is connected, as between the readings here; it goes with the
    // test, with its voice module.
    SpeechDispatcher speechDispatcher(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    const pid_t service = speechDispatcher.pid();
    ASSERT_GT(service, 0) << "the speech service did not start";
    // Let the service go on after a while in any case, so that a road that waits on it with no
    // limit ends the test late instead of hanging it; the service ends with the test.
    std::jthread releaser([service](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock held(lock);
        (void)wake.wait_for(held, stop, std::chrono::seconds(45), [] { return false; });
        ::kill(service, SIGCONT);
    });
    desk.open();

    // Binding the service's Chinese voice may take longer than its limit on a loaded machine
    // the first time; it is kept for the next reading.
    for (int attempt = 0; attempt < 3 && desk.trace("status speak start").isEmpty(); ++attempt) {
        (void)runUntil([] { return !SpeechService::shared().busy(); }, 40000);
        desk.read->speak(longAnswer(2000), QUuid::createUuid());
        (void)runUntil([&] { return desk.startedOrEnded(); }, 40000);
    }
    if (desk.trace("status speak start").isEmpty())
        GTEST_SKIP() << "the speech service read nothing here: " << desk.status().toStdString();
    ASSERT_EQ(desk.status(), reading);

    ::kill(service, SIGSTOP);
    LoopStall watch;
    desk.read->stopSpeaking(); // Escape
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine) << "the stop shows at once";
    EXPECT_FALSE(desk.session->voice()->speaking());
    runUntil([] { return false; }, 1500);
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_LT(watch.longestMs(), heldLimitMs) << "the window was held while the stopped service was told to stop";

    watch.restart();
    EXPECT_LT(desk.quit(), heldLimitMs) << "quitting waited on the stopped speech service";
    EXPECT_LT(watch.longestMs(), heldLimitMs);
}

// A desk that reads every answer, with a sound server: from the ask to the reading's start the
// speaker is found without running a tool (pactl here writes down each run, then runs the real
// one); a busy machine takes a good part of a second for each run.
TEST(FirstSound, TheSpeakerIsFoundWithoutRunningAToolAfterTheAsk)
{
    const QString realPactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() || realPactl.isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "espeak-ng, pactl or parec is not installed (scripts/setup installs them)";
    StallDesk desk(asIs);
    const QString runs = desk.kit.env.root() + QStringLiteral("/pactl-runs");
    QFile script(desk.kit.env.root() + QStringLiteral("/bin/pactl"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$*\" >> '" + runs.toUtf8() + "'\nexec '" + realPactl.toUtf8() + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString speaker = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
    PulseDaemon pulse({.sinks = {{QStringLiteral("alsa_output.pci-0000_01_00.1.hdmi-stereo"), "HDMI / DisplayPort 1 Output"},
                                 {speaker, "Built-in Audio Analog Stereo"}},
                       .defaultSink = QStringLiteral("alsa_output.pci-0000_01_00.1.hdmi-stereo")});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    QTemporaryDir tmp;
    desk.kit.env.set("TMPDIR", tmp.path());
    desk.open();
    desk.session->records()->editSettings([](DeskSettings &s) { s.alwaysRead = true; });
    QTemporaryDir recordings;
    SinkRecorder onSpeaker(speaker, recordings.filePath(QStringLiteral("speaker.wav")));
    const auto toolRuns = [&runs] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };
    QFile::remove(runs);

    desk.read->speak(longAnswer(2000), QUuid::createUuid());
    ASSERT_TRUE(runUntil([&] { return desk.startedOrEnded(); }, 40000))
        << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
    EXPECT_EQ(desk.trace("status speak start").value(0).section(u' ', -1), "engine=sayfile");
    EXPECT_EQ(toolRuns(), QStringList()) << "the sound server was asked by running pactl after the ask";
    // The monitor hands its recording over in pieces of up to 2 s.
    runUntil([] { return false; }, 3000);
    const auto heard = onSpeaker.stop();
    ASSERT_TRUE(heard);
    EXPECT_GT(heard->maximum, 0.05) << "the answer was read on the built-in speaker, not the default HDMI output";
    EXPECT_EQ(pulse.defaultSink(), QStringLiteral("alsa_output.pci-0000_01_00.1.hdmi-stereo")) << "the default output stays";
    desk.read->stopSpeaking();
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_LT(desk.quit(), heldLimitMs);
}

// The real speech service, the desk without a sound server of its own: a desk that does not
// read every answer leaves the service alone; once it does, the service is opened and its
// Chinese voice bound (the seconds-long voice listing) before any reading is asked for, and the
// first reading does not list the voices again.
TEST(FirstSound, ADeskThatReadsEveryAnswerOpensTheSpeechServiceBeforeTheFirstReading)
{
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "speech-dispatcher or parec is not installed (scripts/setup installs them)";
    const QString speaker = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
    PulseDaemon pulse({.sinks = {{speaker, "Built-in Audio Analog Stereo"}}});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    StallDesk desk(mute, StallDesk::Service::Real);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    SpeechDispatcher service(runtime);
    ASSERT_GT(service.pid(), 0) << "the speech service did not start";
    ASSERT_TRUE(service.warm()) << "the speech service read nothing with its own tool";
    QTemporaryDir recordings;
    SinkRecorder onSpeaker(speaker, recordings.filePath(QStringLiteral("speaker.wav")));
    // The speech service plays into the sound server it was started with; the desk has none (and
    // the recorders started after this are told the test's own).
    desk.kit.env.set("PULSE_SERVER", QStringLiteral("unix:") + desk.kit.env.root() + QStringLiteral("/no-pulse"));
    const std::unique_ptr<SlowListingRelay> relay = desk.relayTheService(runtime, std::chrono::milliseconds(0));
    ASSERT_TRUE(relay->listening());
    desk.open();

    runUntil([] { return false; }, 2000);
    EXPECT_EQ(relay->callers(), 0) << "a desk that does not read every answer connected to the speech service";
    EXPECT_TRUE(desk.trace("status speak prepared").isEmpty());

    desk.session->records()->editSettings([](DeskSettings &s) { s.alwaysRead = true; });
    // The open gives the service 30 s of its own time, and the desk's time reading the listing on
    // top: on two starved processors the whole has taken over 40 s.
    ASSERT_TRUE(runUntil([&] { return !desk.trace("status speak prepared").isEmpty(); }, 90'000));
    const QString prepared = desk.trace("status speak prepared").value(0).section(u' ', -1);
    if (prepared != u"engine=nsspeech") {
        EXPECT_TRUE(serviceKeptItWaiting(*relay, QStringLiteral("open")))
            << "a service that listed its voices within " << relay->slowestAnswerMs() << " ms was given up: " << prepared.toStdString();
        ASSERT_TRUE(runUntil([&] { return relay->answeredAll(); }, 120'000)) << "the speech service never listed its voices";
    }
    ASSERT_EQ(relay->held(), 1) << "the speech service's voices were not listed before the first reading was asked for";

    ASSERT_TRUE(readAskingAgain(desk, *relay, longAnswer(2000)));
    EXPECT_EQ(desk.trace("status speak start").value(0).section(u' ', -1), "engine=nsspeech")
        << desk.trace(QStringLiteral("speak")).join(u'|').toStdString();
    EXPECT_EQ(desk.status(), reading);
    EXPECT_EQ(relay->held(), 1) << "the first reading listed the voices again";
    // The service synthesises before it plays: on two starved cores its first sound has come
    // over ten seconds after the start, and the answer reads for far longer than this. Heard in
    // ten-second stretches, up to a minute.
    runUntil([] { return false; }, 10'000);
    std::optional<SoxStat> heard = onSpeaker.stop();
    // A recorder that a starved machine started too late to write its header hears nothing
    // either: the next stretch listens again.
    std::string said;
    for (int stretch = 1; stretch < 6 && (!heard || heard->maximum <= 0.05); ++stretch) {
        SinkRecorder again(speaker, recordings.filePath(QStringLiteral("speaker-%1.wav").arg(stretch)), pulse.server());
        runUntil([] { return false; }, 10'000);
        heard = again.stop();
        said = again.said();
    }
    ASSERT_TRUE(heard) << said;
    EXPECT_GT(heard->maximum, 0.05) << "the speech service read the answer on the speaker";

    desk.read->stopSpeaking();
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_LT(desk.quit(), heldLimitMs);
}
