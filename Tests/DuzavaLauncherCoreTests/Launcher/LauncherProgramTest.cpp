/*
 * Follows plugging in, quitting and the command line to their outward effects. Some tests tick an
 * agent inside the test process; the others start the built launcher as a child process and judge
 * its exit code, its output and the log it shares with the test. Either way the phone and the
 * daemon are fakes and the desk is the stub, so an opening shows as a start the stub noted.
 */
#include "DeskShell/InstanceLock.h"
#include "Shell/Autostart.h"
#include "Shell/LauncherEntry.h"
#include "Support/LauncherRig.h"
#include "Support/Printers.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The launcher program itself, in the test's environment, pointed at the fake usbmuxd.
struct ProgramRun {
    // Stays -1 when the program did not finish in time, so a hang cannot pass for exit code 0.
    int status = -1;
    QByteArray out;
};
ProgramRun runLauncher(const LauncherRig &rig, const QStringList &args)
{
    QProcess p;
    // The child inherits the test process's environment and with it the test's data folder; the
    // two additions send it to the fake daemon and let Qt run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DUZAVA_USBMUXD_SOCKET", rig.daemon.socketPath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(DUZAVA_LAUNCHER, args);
    if (!p.waitForFinished(20000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput()};
}

struct LauncherProgramTest : ::testing::Test {
    LauncherRig rig;
};

// Plugged in: the desk starts with --auto; the phone app falls silent for two ticks: the
// desk gets its SIGTERM, by the pid of its own lock.
TEST_F(LauncherProgramTest, PlugInOpensTheDeskAndTwoSilentTicksQuitIt)
{
    rig.configure(true);
    rig.plug(true);
    rig.makeAgent().tick();
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts(), QStringList{"--stub --auto"});
    rig.tick();
    // Read while the stub runs, to match the pid in the quit line later. The tick before it lets
    // the agent see the desk up before the phone falls silent.
    const qint64 pid = rig.stub.pids().value(0);

    rig.plug(false);
    rig.tick();
    EXPECT_EQ(rig.stub.terms(), 0) << "one silent tick is not enough";
    rig.tick();
    ASSERT_TRUE(rig.stub.waitUntilRunning(false));
    EXPECT_EQ(rig.stub.terms(), 1);
    // The agent's own closing sets userClosed as well, which is why the status below reads as
    // closed by hand although no user quit the desk.
    EXPECT_EQ(LauncherRig::events().constLast(),
              "event phoneGone -> [ZerozEzi.LinkLifecycle.Action.closeDesk] userClosed=true");
    EXPECT_TRUE(LauncherRig::log().contains("quit com.tamrel.zizivizo.mac pid=" + QString::number(pid)));
    rig.tick();
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 手机应用：未打开 · 书桌：未运行 · 已手动关闭");
}

// The user quits the desk (it writes a fresh deskQuitAt): the phone app is told goodbye.
TEST_F(LauncherProgramTest, AFreshQuitSaysGoodbyeToThePhone)
{
    rig.configure(true);
    rig.plug(true);
    LauncherAgent::Parts parts = rig.parts();
    parts.background = {}; // the goodbye on a thread of its own, as in the program
    // Built here instead of by makeAgent so that the changed parts are used, and stored in
    // rig.agent because that is the agent rig.tick() moves.
    rig.agent = std::make_unique<LauncherAgent>(LauncherConfig::load(LauncherConfig::configURL()), parts);
    rig.tick();
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    rig.tick();
    rig.recordQuit();
    ASSERT_TRUE(rig.stub.quitByUser());
    rig.tick();
    // The goodbye runs beside the tick, so its arrival has to be waited for; its log line tells
    // whether it was answered, comes later still and gets a wait of its own.
    ASSERT_TRUE(rig.control.waitForRequests(1, 10000));
    EXPECT_EQ(rig.control.requests().constFirst().target, "/bye");
    ASSERT_TRUE(runUntil([] { return LauncherRig::log().contains("phone /bye answered=true"); }));
}

TEST_F(LauncherProgramTest, OncePrintsItsDecisionAndActsOnIt)
{
    rig.plug(true);
    rig.configure(false);
    ProgramRun run = runLauncher(rig, {"--once"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "config.enabled=false dev_launch=false\n"
                       "deskRunning=false sight=present(id: \"00008120-001A2B3C4D5E6F70\", connection: \"USB\") "
                       "action=idle\n");

    rig.configure(true);
    run = runLauncher(rig, {"--once"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "config.enabled=true dev_launch=false\n"
                       "deskRunning=false sight=present(id: \"00008120-001A2B3C4D5E6F70\", connection: \"USB\") "
                       "action=openDesk\n");
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts(), QStringList{"--stub --auto"});

    run = runLauncher(rig, {"--once"});
    EXPECT_TRUE(run.out.endsWith("deskRunning=true sight=present(id: \"00008120-001A2B3C4D5E6F70\", connection: "
                                 "\"USB\") action=idle\n"))
        << run.out.constData();
    rig.configure(true, "  ");
    EXPECT_TRUE(runLauncher(rig, {"--once"}).out.endsWith("sight=missing action=guide\n"));
}

TEST_F(LauncherProgramTest, WriteFactoryConfigWinsOverOnce)
{
    // Enabled first, so that the file differs from the factory one and the overwrite can be seen.
    // The output holds the path alone and no decision.
    rig.configure(true);
    const ProgramRun run = runLauncher(rig, {"--once", "--write-factory-config"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (LauncherConfig::configURL() + "\n").toUtf8());
    EXPECT_EQ(LauncherConfig::load(LauncherConfig::configURL()), LauncherConfig::factory());
}

TEST_F(LauncherProgramTest, ASecondAgentLeavesAndNamesTheFirst)
{
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DUZAVA_USBMUXD_SOCKET", rig.daemon.socketPath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(DUZAVA_LAUNCHER, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString lock = LauncherEntry::instanceLockPath();
    // The lock must be held before the second program starts, or the second could take it and the
    // roles would swap. The wait for the log line does the same for the autostart file read
    // further down.
    ASSERT_TRUE(runUntil([&] { return InstanceLock::holder(lock).has_value(); }));
    ASSERT_TRUE(runUntil([] { return !LauncherRig::log().filter("autostart entry written").isEmpty(); }));

    const ProgramRun second = runLauncher(rig, {});
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(LauncherRig::log().contains("already running pid=" + QString::number(first.processId()) + "; exit"))
        << LauncherRig::log().join('\n').toStdString();

    // The first wrote its login start: an autostart entry that runs this very program.
    QFile entry(Autostart::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=\"" DUZAVA_LAUNCHER "\"\n"));
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(5000));
}

} // namespace
