#include "../Checkup/CheckupRig.h"
#include "../Listening/ListenKit.h"

#include "Platform/DeskAuthProbe.h"
#include "Platform/SoundReach.h"
#include "Speech/PermissionControl.h"
#include "Support/LoopStall.h"
#include "Support/PulseDaemon.h"
#include "Upkeep/CheckupProbes.h"
#include "Voice/VoiceBoxes.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// One private daemon for the whole run: a room whose sound the microphone hears (the default
// source is the monitor of the sink the tests play speech into).
namespace {

const QString room = QStringLiteral("room");
const PulseForRun pulse({.sinks = {{room, QStringLiteral("Room")}}, .defaultSink = room});

// Monitors are not offered as inputs: a remapped source of the room's monitor is the default
// microphone. Loaded once, before anything asks for an input.
bool roomMicrophone()
{
    static const bool made = pulse.isRunning()
                             && pulse->pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                              QStringLiteral("master=") + room + QStringLiteral(".monitor"),
                                              QStringLiteral("source_name=room_mic")})
                             && pulse->pactl({QStringLiteral("set-default-source"), QStringLiteral("room_mic")});
    return made;
}

// Plays what espeak-ng says into the room, in the background.
class Speaker {
public:
    explicit Speaker(const QString &text)
    {
        const QString wav = m_dir.filePath(QStringLiteral("said.wav"));
        runTool(QStringLiteral("espeak-ng"), {"-v", "cmn", "-w", wav, "--", text});
        m_play.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + room, wav});
    }
    ~Speaker() { m_play.waitForFinished(30'000); }
    [[nodiscard]] bool finished() const { return m_play.state() == QProcess::NotRunning; }

private:
    QTemporaryDir m_dir;
    QProcess m_play;
};

// The session listens through the real default microphone, into the kit's recogniser.
void listenOnTheDefaultMicrophone(ListenKit &k)
{
    k.session = k.kit.open();
    k.listening = k.session->controller<Listening>();
    k.listening->setMicFactory([] { return std::make_unique<MicCapture>(); });
    k.listening->setRecognizer(k.recognizer);
}

} // namespace

TEST(MicCapture, HearsTheRoomInWholeBuffersUntilStopped)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    ASSERT_TRUE(roomMicrophone());
    MicCapture mic;
    // The desk meets the server off the main thread, which asks nothing of it until then.
    (void)runUntil([&mic] { return mic.outputFormat().usable(); }, 10'000);
    const AudioFormat format = mic.outputFormat();
    ASSERT_TRUE(format.usable()) << pulse->pactl({"list", "short", "sources"}).value_or("").toStdString();

    std::mutex lock;
    int buffers = 0;
    qsizetype oddSized = 0;
    VoiceLevelBox level;
    mic.installTap([&](const QAudioBuffer &buffer) {
        level.note(buffer);
        const std::lock_guard hold(lock);
        ++buffers;
        oddSized += buffer.frameCount() != MicSource::framesPerBuffer;
    });
    ASSERT_EQ(mic.start(), std::nullopt);
    EXPECT_TRUE(mic.isRunning());
    {
        Speaker speaker(QStringLiteral("你好，今天我们学习数学"));
        EXPECT_TRUE(runUntil([&] { return level.stored() > 0.05f; }, 30'000)) << "the speech reaches the microphone";
    }
    mic.stop();
    EXPECT_FALSE(mic.isRunning());
    int stoppedAt = 0;
    {
        const std::lock_guard hold(lock);
        stoppedAt = buffers;
        EXPECT_GT(buffers, 0);
        EXPECT_EQ(oddSized, 0);
    }
    QCoreApplication::processEvents();
    const std::lock_guard hold(lock);
    EXPECT_EQ(buffers, stoppedAt) << "nothing reaches the tap once stopped";
}

// A whole turn on the default microphone: the session's own capture feeds the recognition,
// the capture buffer and the level that the stop line reports.
TEST(MicCapture, ATurnListensThroughTheDefaultMicrophone)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    ASSERT_TRUE(roomMicrophone());
    ListenKit k;
    listenOnTheDefaultMicrophone(k);
    k.click();
    ASSERT_TRUE(runUntil([&] { return k.session->voice()->listening(); }, 10'000)) << k.status().toStdString();
    {
        Speaker speaker(QStringLiteral("三加四等于几"));
        ASSERT_TRUE(runUntil([&] { return k.listening->voiceLevelPeak() > 0.05f; }, 30'000));
    }
    EXPECT_GT(k.task()->buffers, 0);
    EXPECT_GT(k.kit.services->route().capturedBytes(), 0);
    k.click();
    ASSERT_TRUE(runUntil([&] { return !k.trace("status mic stop").isEmpty(); }));
    EXPECT_NE(k.trace("status mic stop").first(), "status mic stop send=0 was=1 chars=0 level_max=0.000");
}

// A sound server that takes the connection and then stops answering (SIGSTOP, back after
// 6 s): the turn gives up in its own time, says the microphone did not open, and neither the
// click nor ending the session waits for the server.
TEST(MicCapture, AStoppedSoundServerHoldsNeitherTheClickNorTheEnd)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    ASSERT_TRUE(roomMicrophone());
    ListenKit k;
    listenOnTheDefaultMicrophone(k);
    // The desk has met the server before it stops, as a running desk has.
    ASSERT_TRUE(runUntil([] { return MicCapture().inputFormat().usable(); }, 10'000));

    const auto stopped = pulse->freeze(6000);
    LoopStall stall;
    k.click();
    EXPECT_TRUE(runUntil([&] { return !k.trace("mic start-fail").isEmpty(); }, 5000)) << k.trace().join('\n').toStdString();
    EXPECT_EQ(k.status(), QStringLiteral("麦克风没有打开"));
    EXPECT_FALSE(k.session->voice()->listening());
    EXPECT_LT(stall.longestMs(), 1000) << "while the microphone starts";

    stall.restart();
    k.session.reset();
    QCoreApplication::processEvents();
    EXPECT_LT(stall.longestMs(), 1000) << "while the session ends";
}

// The board looks at the microphone whenever the voice settings route sound through the
// computer (at boot, after every save), and a look opens and closes the default input. A
// server stopped once the desk has met it (SIGSTOP, back after 8 s) holds neither the look nor
// the end of the session; the microphone counts as what the last look found meanwhile.
TEST(LinuxDeskAuthProbe, AStoppedSoundServerHoldsNeitherTheBoardsLookNorTheEnd)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    ASSERT_TRUE(roomMicrophone());
    // The desk has met the server before it stops, as a running desk has.
    ASSERT_TRUE(runUntil([] { return MicCapture().inputFormat().usable(); }, 10'000));
    SessionKit kit;
    std::unique_ptr<SessionStore> session = kit.open();
    auto *permissions = session->controller<PermissionControl>();
    permissions->setProbe(std::make_shared<LinuxDeskAuthProbe>());
    ASSERT_TRUE(permissions->needs().microphone);

    const auto stopped = pulse->freeze(8000);
    LoopStall stall;
    permissions->refreshPermissions();
    QCoreApplication::processEvents();
    EXPECT_LT(stall.longestMs(), 1000) << "while the board looks at the microphone";
    EXPECT_EQ(session->start().microphoneAuth, DeskAuth::Authorized);

    stall.restart();
    session.reset();
    QCoreApplication::processEvents();
    EXPECT_LT(stall.longestMs(), 1000) << "while the session ends";
    // The look's open ends once the server goes on, before the next test meets the server.
    EXPECT_TRUE(runUntil([] { return !SoundReach::waiting(); }, 15'000));
}

// The checkup opens the default microphone once. A server stopped once the desk has met it
// (SIGSTOP, back after 8 s): the checkup ends in its own time with the microphone row told as
// not opening, and ending the session then waits for nothing the server holds.
TEST(CheckupRun, AStoppedSoundServerHoldsNeitherTheCheckupNorTheEnd)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    ASSERT_TRUE(roomMicrophone());
    ASSERT_TRUE(runUntil([] { return MicCapture().inputFormat().usable(); }, 10'000));
    CheckupRig rig;
    rig.probes.openMic = [] { return CheckupProbes::openDefaultMic(); };
    rig.probes.micName = [] { return CheckupProbes::defaultMicName(); };
    rig.probes.chineseVoice = [] { return QStringLiteral("cmn"); };
    rig.run->setProbes(rig.probes);
    rig.store->start().microphoneAuth = DeskAuth::Authorized;

    const auto stopped = pulse->freeze(8000);
    LoopStall stall;
    rig.run->runCheckup();
    EXPECT_TRUE(runUntil([&] { return !rig.store->records()->checkupBusy(); }, 6000))
        << "the checkup ended while the server was stopped";
    EXPECT_EQ(rig.row(QStringLiteral("mic")).status, CheckRow::Status::Problem);
    EXPECT_LT(stall.longestMs(), 1000) << "while the checkup ran";

    QElapsedTimer end;
    end.start();
    rig.store.reset();
    EXPECT_LT(end.elapsed(), 1000) << "the session's end";
    EXPECT_TRUE(runUntil([] { return !SoundReach::waiting(); }, 15'000));
}
