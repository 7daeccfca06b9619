#include "Platform/DeskAuthProbe.h"
#include "Platform/SoundReach.h"
#include "Settings/VoicePageModel.h"
#include "Speech/PermissionControl.h"
#include "Speech/VoiceRoute.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/SessionKit.h"
#include "Voice/MicCapture.h"
#include "Voice/SpeechCatalog.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <cstdlib>

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <gtest/gtest.h>

// Qt meets the sound server once per process, so this program holds one case of it: a server
// stopped (SIGSTOP) from before the desk starts until the pupil is at the voice settings. The
// desk asks about its devices without waiting, says what it knows (no microphone yet), and
// shows the microphone once the server answers.
TEST(LateSoundServer, TheDeskAsksWithoutWaitingAndShowsTheMicrophoneOnceItAnswers)
{
    PulseDaemon room({.sinks = {{QStringLiteral("desk_speakers"), QStringLiteral("Desk Speakers"), {}}},
                      .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}}});
    if (!room.isRunning())
        GTEST_SKIP() << room.whyNot().toStdString();
    auto stopped = room.freeze(60'000);

    // The first question about the devices, before anything in the process met the server.
    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(SpeechCatalog::inputNames(), QStringList{SpeechCatalog::noMicrophone});
    EXPECT_LT(asked.elapsed(), 500) << "the first question about the devices";

    LoopStall stall;
    SessionKit kit;
    const std::unique_ptr<SessionStore> session = kit.open();
    auto *permissions = session->controller<PermissionControl>();
    permissions->setProbe(std::make_shared<LinuxDeskAuthProbe>());
    permissions->refreshPermissions();
    EXPECT_EQ(session->start().microphoneAuth, DeskAuth::Missing);
    VoicePageModel page;
    page.setSession(session.get());
    int rowsChanged = 0;
    QObject::connect(&page, &VoicePageModel::devicesChanged, &page, [&rowsChanged] { ++rowsChanged; });
    auto status = [&session] { return session->chat()->statusLine(); };
    session->controller<VoiceRoute>()->refreshVoiceDevices();
    EXPECT_EQ(status(), "已刷新设备和语音包。没有发现电脑麦克风。默认输出：系统默认输出。");
    EXPECT_EQ(page.property("inputNames").toStringList(), QStringList{SpeechCatalog::noMicrophone});
    (void)runUntil([] { return false; }, 300);
    EXPECT_LT(stall.longestMs(), 1000) << "while the server does not answer";

    stopped.reset();
    EXPECT_TRUE(runUntil([&] { return status() == "已刷新设备和语音包。电脑麦克风 1 个：桌面麦克风。默认输出：系统默认输出。"; }, 15'000))
        << status().toStdString();
    EXPECT_GE(rowsChanged, 1) << "the voice page's microphone rows were told";
    EXPECT_EQ(page.property("inputNames").toStringList(), QStringList{QStringLiteral("桌面麦克风")});
    EXPECT_TRUE(runUntil([&] { return session->start().microphoneAuth == DeskAuth::Authorized; }, 5000))
        << "the board's look at the microphone is read again";
    EXPECT_LT(stall.longestMs(), 1000) << "once the server answered";
}

// What HeldAtTheEnd runs as a process of its own, against its server: the desk has met the
// server, the server stops (SIGSTOP) while the board looks at the microphone and a turn opens
// it, and the process ends with both still held; the server goes on as the process's exit
// handlers begin, so the held threads wake while the process ends.
TEST(HeldAtTheEndProcess, EndsWithTheMicrophoneHeld)
{
    static const qint64 daemon = qEnvironmentVariableIntValue("VOZE_HELD_AT_THE_END");
    if (daemon <= 0)
        GTEST_SKIP() << "run by HeldAtTheEnd as a process of its own";
    ASSERT_TRUE(runUntil([] { return SpeechCatalog::inputNames() != QStringList{SpeechCatalog::noMicrophone}; }, 15'000));
    ::kill(pid_t(daemon), SIGSTOP);
    LinuxDeskAuthProbe probe;
    (void)probe.microphone(true);
    MicCapture capture;
    EXPECT_EQ(QCoro::waitFor(capture.startAwaited()).value_or(QString()), MicCapture::noAnswer);
    EXPECT_TRUE(SoundReach::waiting());
    std::atexit([] {
        ::kill(pid_t(daemon), SIGCONT);
        ::usleep(2000);
    });
}

// A process that ends while threads still wait on a server that stopped ends as it meant to,
// without the sound library aborting on state freed under them.
TEST(HeldAtTheEnd, TheProcessEndsWithoutAborting)
{
    if (qEnvironmentVariableIsSet("VOZE_HELD_AT_THE_END"))
        GTEST_SKIP();
    PulseDaemon room({.sinks = {{QStringLiteral("desk_speakers"), QStringLiteral("Desk Speakers"), {}}},
                      .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}}});
    if (!room.isRunning())
        GTEST_SKIP() << room.whyNot().toStdString();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VOZE_HELD_AT_THE_END"), QString::number(room.pid()));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HeldAtTheEndProcess.*")});
        const bool ended = child.waitForFinished(60'000);
        ::kill(pid_t(room.pid()), SIGCONT);
        ASSERT_TRUE(ended) << "the process did not end";
        const QString said = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Aborting"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
    }
}
