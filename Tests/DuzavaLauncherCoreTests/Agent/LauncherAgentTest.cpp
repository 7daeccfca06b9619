/*
 * Steps the launcher agent by hand through whole situations such as plugging in, quitting and
 * reopening: a test sets the fake phone and often the configuration through the rig, makes the
 * agent and moves it on with rig.tick(). What the agent decided is then read from the log, its
 * status text and the starts noted by the stub desk. The stub is a real process with its own
 * timing, hence the waits before a tick that should notice it.
 */
#include "Support/LauncherRig.h"
#include "Support/Printers.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

const QString openDeskAction = QStringLiteral("ZerozEzi.LinkLifecycle.Action.openDesk");

struct LauncherAgentTest : ::testing::Test {
    LauncherRig rig;

    // An answering phone app: the agent opens the desk and sees it running a tick later.
    void deskOpenedByTheAgent()
    {
        rig.plug(true);
        rig.makeAgent().tick();
        // The stub comes up in its own time, and a tick too early could still find the desk
        // closed. A failed ASSERT leaves just this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(rig.stub.waitUntilRunning(true));
        rig.tick();
    }
    void pupilQuits()
    {
        // The record comes before the exit, because the tick that finds the desk gone tells a
        // user's quit by it. Without it the same exit is logged as deskClosed(byUser: false), and
        // the desk is opened again after the hold-off.
        rig.recordQuit();
        ASSERT_TRUE(rig.stub.quitByUser());
    }
};

TEST_F(LauncherAgentTest, OffOrWithoutAPhoneIdTheAgentStaysAwayFromTheDaemon)
{
    struct Case {
        const char *name;
        bool enabled;
        QString phoneId;
        QString status;
    };
    const Case cases[] = {
        {"disabled", false, LauncherRig::udid, "自动打开：关 · — · 书桌：未运行"},
        {"blank phone id", true, " \t", "自动打开：开 · — · 书桌：未运行"},
    };
    rig.plug(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.configure(c.enabled, c.phoneId);
        rig.makeAgent();
        rig.tick();
        EXPECT_EQ(rig.muxRequests(), 0);
        EXPECT_EQ(rig.agent->lastStatus(), c.status);
    }
    EXPECT_EQ(LauncherRig::log(), QStringList());
}

TEST_F(LauncherAgentTest, APhonePluggedInAtStartOpensTheClosedDeskWithAuto)
{
    rig.configure(true);
    rig.plug(true);
    rig.makeAgent().tick();
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts(), QStringList{"--stub --auto"});
    const QStringList log = LauncherRig::log();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log[0], "primed desk=false phone=true cable=true");
    EXPECT_EQ(log[1], "event cableAttached -> [" + openDeskAction + "] userClosed=false");
    EXPECT_TRUE(log[2].startsWith("openDesk com.tamrel.zizivizo.mac via desktop entry ")) << log[2].toStdString();
    EXPECT_EQ(rig.agent->lastAction(), LauncherAction::OpenDesk);
    // The status describes what the tick found before it acted, so the desk still reads as not
    // running although the stub is up by now.
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 手机应用：已打开 · 书桌：未运行");

    // The desk it opened comes up: not the user's doing, and nothing more to do.
    rig.tick();
    EXPECT_EQ(LauncherRig::events().constLast(), "event deskOpened(byUser: false) -> [] userClosed=false");
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 手机应用：已打开 · 书桌：已运行");
    EXPECT_EQ(rig.stub.starts().size(), 1);
}

TEST_F(LauncherAgentTest, WithTheDeskRunningAndThePhoneAppSilentThePhoneIsNeverStarted)
{
    ASSERT_TRUE(rig.stub.startByHand());
    rig.configure(true);
    rig.plug(false);
    rig.makeAgent().tick();
    EXPECT_EQ(LauncherRig::log(),
              QStringList({"primed desk=true phone=false cable=true",
                           "event cableAttached -> [ZerozEzi.LinkLifecycle.Action.openPhone] userClosed=false",
                           "openPhone skipped: single-app rule (do not auto-launch phone app)"}));
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 手机应用：未打开 · 书桌：已运行");
}

TEST_F(LauncherAgentTest, ANetworkPhoneIsNoCable)
{
    rig.configure(true);
    // The app would answer, but over the network it counts as neither phone nor cable: the first
    // look logs false for both, no event follows and nothing is opened.
    rig.plug(true, false, "Network");
    rig.makeAgent().tick();
    EXPECT_EQ(LauncherRig::log(), QStringList{"primed desk=false phone=false cable=false"});
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 未插数据线 · 书桌：未运行");
    EXPECT_EQ(rig.stub.starts(), QStringList());
}

TEST_F(LauncherAgentTest, UnpluggingNeverQuitsTheDesk)
{
    ASSERT_TRUE(rig.stub.startByHand());
    rig.configure(true);
    rig.plug(true);
    rig.makeAgent().tick();
    rig.unplug();
    // Three ticks leave room for both reports, the cable out and then the phone gone. With the
    // cable out phoneGone carries no action; with it in, two silent ticks end in closeDesk, as
    // LauncherProgramTest shows.
    rig.tick();
    rig.tick();
    rig.tick();
    EXPECT_EQ(LauncherRig::events(), QStringList({"event cableAttached -> [] userClosed=false",
                                                  "event cableDetached -> [] userClosed=false",
                                                  "event phoneGone -> [] userClosed=false"}));
    EXPECT_EQ(rig.stub.terms(), 0);
}

TEST_F(LauncherAgentTest, ADeskGoneWithoutTheUsersQuitIsOpenedAgainAfterTheHoldOff)
{
    rig.configure(true);
    ASSERT_NO_FATAL_FAILURE(deskOpenedByTheAgent());
    // It vanishes 2 s after the agent's open (no quit recorded): within the 5 s hold-off
    // only the close is seen...
    ASSERT_TRUE(rig.stub.quitByUser());
    // rig.tick() moves the clock 2 s before it ticks unless given another step. The open was at 0
    // s and the desk was seen running at 2 s; tick(0) stays at 2 s, inside the hold-off, and
    // tick(4) below reaches 6 s, past its 5 s.
    rig.tick(0);
    EXPECT_EQ(LauncherRig::events().constLast(), "event deskClosed(byUser: false) -> [] userClosed=false");
    EXPECT_EQ(rig.stub.starts().size(), 1);
    // ...and once 5 s have passed the answering phone app brings it back.
    rig.tick(4);
    EXPECT_EQ(LauncherRig::events().constLast(),
              "event phoneOpened(byUser: true) -> [" + openDeskAction + "] userClosed=false");
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts(), QStringList({"--stub --auto", "--stub --auto"}));
}

TEST_F(LauncherAgentTest, TheBoardPortComingUpForgetsTheUsersClose)
{
    rig.configure(true);
    ASSERT_NO_FATAL_FAILURE(deskOpenedByTheAgent());
    // The user quits the desk; the phone app takes its goodbye and falls silent.
    ASSERT_NO_FATAL_FAILURE(pupilQuits());
    rig.plug(false);
    rig.tick();
    EXPECT_EQ(LauncherRig::events().constLast(),
              "event deskClosed(byUser: true) -> [ZerozEzi.LinkLifecycle.Action.closePhone] userClosed=true");
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 手机应用：未打开 · 书桌：未运行 · 已手动关闭");
    // Woken again by the desk's own wake: no reason to reopen what the user closed.
    LinkStateFile::markPhoneWake(LinkStateFile::url(), rig.wall);
    // The wake noted above makes this answer byUser: false. Without one the phone app's return
    // counts as the user's wish, clears userClosed and opens the desk, as at the end of
    // APupilsQuitStandsWhileThePhoneAppStaysUp.
    rig.plug(true);
    rig.tick();
    EXPECT_EQ(LauncherRig::events().constLast(), "event phoneOpened(byUser: false) -> [] userClosed=true");

    // The second argument brings up the board port while the app keeps answering. The event is
    // again phoneOpened(byUser: false), yet this time userClosed is cleared and the desk opened.
    rig.plug(true, true);
    rig.tick();
    EXPECT_EQ(LauncherRig::events().constLast(),
              "event phoneOpened(byUser: false) -> [" + openDeskAction + "] userClosed=false");
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts().size(), 2);
}

TEST_F(LauncherAgentTest, APupilsQuitStandsWhileThePhoneAppStaysUp)
{
    rig.configure(true);
    ASSERT_NO_FATAL_FAILURE(deskOpenedByTheAgent());
    // The pupil quits; the phone app takes its goodbye but keeps answering.
    ASSERT_NO_FATAL_FAILURE(pupilQuits());
    rig.tick();
    EXPECT_EQ(LauncherRig::events().constLast(),
              "event deskClosed(byUser: true) -> [ZerozEzi.LinkLifecycle.Action.closePhone] userClosed=true");
    const QList<HttpRequest> asked = rig.control.requests();
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](const HttpRequest &r) { return r.target == "/bye"; }), 1);
    for (int i = 0; i < 20; ++i)
        rig.tick(); // 40 s: past every window of the quit
    EXPECT_EQ(LauncherRig::events().filter("openDesk").size(), 1) << LauncherRig::events().join('\n').toStdString();
    EXPECT_EQ(rig.stub.starts().size(), 1);
    EXPECT_FALSE(rig.stub.isRunning());
    EXPECT_EQ(rig.agent->lastStatus(), "自动打开：开 · 手机应用：已打开 · 书桌：未运行 · 已手动关闭");

    // The phone app closed and opened anew is the pupil's wish again.
    rig.plug(false);
    // The silence has to be seen by ticks, two of them because one alone is not yet taken as the
    // phone app being gone; the answer after it is then a new opening by the user.
    rig.tick();
    rig.tick();
    rig.plug(true);
    rig.tick();
    EXPECT_EQ(LauncherRig::events().constLast(),
              "event phoneOpened(byUser: true) -> [" + openDeskAction + "] userClosed=false");
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts().size(), 2);
}

TEST_F(LauncherAgentTest, APupilsQuitEndsWhenTheCableIsPluggedInAgain)
{
    rig.configure(true);
    ASSERT_NO_FATAL_FAILURE(deskOpenedByTheAgent());
    ASSERT_NO_FATAL_FAILURE(pupilQuits());
    rig.tick();
    rig.tick();
    EXPECT_FALSE(rig.stub.isRunning());
    rig.unplug();
    // This tick lets the agent see the cable out. Without it the phone would look attached
    // throughout, and the quit would go on holding the desk closed.
    rig.tick();
    rig.plug(true);
    rig.tick();
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    EXPECT_EQ(rig.stub.starts().size(), 2);
}

TEST_F(LauncherAgentTest, InDeveloperModeAGoodbyeUnansweredIsFollowedByTheDeviceTool)
{
    rig.configure(true, LauncherRig::udid, true);
    ASSERT_NO_FATAL_FAILURE(deskOpenedByTheAgent());
    ASSERT_NO_FATAL_FAILURE(pupilQuits());
    rig.tick();
    // The goodbye is answered and the app stays up; after one wait of 3 s, which the rig records,
    // the agent goes on to try ending it through the device tool.
    EXPECT_EQ(rig.sleeps, QList<double>{3.0});
    const QStringList log = LauncherRig::log();
    EXPECT_TRUE(log.contains("phone /bye answered=true"));
    // No device tool set: the ending is tried and reported.
    EXPECT_TRUE(log.contains("phone terminate: could not list processes"));
    EXPECT_TRUE(log.contains("device tool unavailable: none set"));
}

TEST_F(LauncherAgentTest, TogglingWritesTheFileAndReprimes)
{
    rig.configure(true);
    LauncherAgent &agent = rig.makeAgent();
    QStringList statuses;
    agent.setOnStatus([&](const QString &s) { statuses.append(s); });
    rig.tick();
    // setEnabled saves the file and tells the status before it returns, so both can be checked
    // without a tick. The agent was not started, so no thread of its own calls the hook and the
    // list needs no lock.
    agent.setEnabled(false);
    EXPECT_FALSE(LauncherConfig::load(LauncherConfig::configURL()).enabled);
    EXPECT_EQ(statuses.constLast(), "自动打开：关 · — · 书桌：未运行");
    agent.setEnabled(true);
    EXPECT_EQ(statuses.constLast(), "自动打开：开 · — · 书桌：未运行");
    rig.tick();
    EXPECT_EQ(LauncherRig::log().filter("primed").size(), 2) << "enabling again primes again";
    EXPECT_TRUE(LauncherRig::log().contains("enabled=false"));
}

TEST_F(LauncherAgentTest, StartWritesAMissingConfigurationAndOpenDeskNowOpensWithoutAuto)
{
    LauncherAgent &agent = rig.makeAgent();
    agent.start();
    // The file is there as soon as start() returns. The factory setting is disabled, so the one
    // start checked below comes from openDeskNow.
    EXPECT_EQ(LauncherConfig::load(LauncherConfig::configURL()), LauncherConfig::factory());
    EXPECT_TRUE(QFile::exists(LauncherConfig::configURL()));
    // Shared with the hook, which the agent thread calls.
    struct Seen {
        std::mutex lock;
        QStringList statuses;
    };
    const auto seen = std::make_shared<Seen>();
    agent.setOnStatus([seen](const QString &s) {
        const std::lock_guard l(seen->lock);
        seen->statuses.append(s);
    });
    agent.openDeskNow();
    ASSERT_TRUE(rig.stub.waitUntilRunning(true));
    // The next tick may already have told the status again.
    ASSERT_TRUE(runUntil([&] {
        const std::lock_guard l(seen->lock);
        return seen->statuses.contains("已打开voze");
    }));
    agent.stop();
    EXPECT_EQ(rig.stub.starts(), QStringList{"--stub"});
    const QStringList log = LauncherRig::log();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], "wrote factory launcher.json at " + LauncherConfig::configURL());
    EXPECT_EQ(log[1], "agent start enabled=false udid=" + LauncherConfig::factory().phone_id + " dev_launch=false");
}

} // namespace

namespace {

// The tray item drops its hook as it goes; a status still being told to it must be done by
// then, or the hook would run on a gone object.
TEST_F(LauncherAgentTest, ReplacingTheHookWaitsForAStatusBeingTold)
{
    LauncherAgent &agent = rig.makeAgent();
    // Atomic because three threads share them: the teller stays inside the hook until release, the
    // replacer sets replaced once its setOnStatus call has returned, and the test thread watches.
    std::atomic<bool> entered{false}, release{false}, replaced{false};
    agent.setOnStatus([&](const QString &) {
        entered = true;
        while (!release)
            std::this_thread::yield();
    });
    std::thread teller([&] { agent.reloadConfig(); });
    ASSERT_TRUE(runUntil([&] { return entered.load(); }));
    std::thread replacer([&] {
        agent.setOnStatus({});
        replaced = true;
    });
    // Gives the replacing call time to return too early. A slow replacer can only make the check
    // below pass, so the length of the wait cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced.load());
    // Released before the joins: the teller spins until then and the replacer waits for the
    // teller, so joining first would never end.
    release = true;
    teller.join();
    replacer.join();
    EXPECT_TRUE(replaced.load());
}

} // namespace
