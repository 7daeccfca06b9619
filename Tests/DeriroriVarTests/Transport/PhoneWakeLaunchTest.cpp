/*
 * Checks how the iPhone app is woken through a command-line tool: whether a wake may run, which
 * attempt is reported and what is written down about it. The fixture's config replaces tool paths,
 * phone lookup, clock and log files, and a stub script records its arguments before it does what
 * the case asks. launchOffMain() blocks and returns the Outcome, which the tests hold against the
 * argument log and the wake log. launch() does the work on another thread and answers through a
 * context object. The final test covers the environment that the child process gets.
 */
#include "PhoneLink/LinkStateFile.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "ToolStubs.h"
#include "Transport/PhoneWakeLaunch.h"
#include "Transport/PhoneWakeTool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

// Found by argument lookup, so it lives beside the type: at global scope.
void PrintTo(const PhoneWakeLaunch::Outcome &o, std::ostream *os)
{
    *os << "{ok=" << o.ok << ", " << o.reason.toStdString() << ", " << PhoneWake::toString(o.kind).toStdString() << ", "
        << o.device.toStdString() << ", " << o.bundle.toStdString() << '}';
}

namespace {

using PhoneWake::Kind;
using Outcome = PhoneWakeLaunch::Outcome;

// The serial as USB reports it, and below it the form the tool is given, with a dash after the
// first eight characters: 00008110001A... becomes 00008110-001A...
const QString serial = QStringLiteral("00008110001A2B3C4D5E6F70");
const QString device = QStringLiteral("00008110-001A2B3C4D5E6F70");
// A fixed UTC moment, so the wake log's time stamp can be compared as text: 2026-12-13T20:00:00Z.
const QDateTime at = QDateTime(QDate(2026, 12, 13), QTime(20, 0), Qt::UTC);


class PhoneWakeLaunchFixture : public ::testing::Test {
protected:
    // A stand-in device tool: records its arguments, then runs body.
    QString tool(const QString &name, const QByteArray &body) { return stubTool(env, name, argvLog(), body); }
    // One log for every stub tool of a test, so the order of calls to different tools can be read
    // from it.
    QString argvLog() const { return env.root() + QStringLiteral("/argv"); }
    QStringList argv() const { return stubCalls(argvLog()); }
    // Starts from the system's config and replaces what would reach outside the test. The target
    // and the switch are read through lambdas at the time of the wake, so a test may still change
    // them after this call.
    PhoneWakeLaunch::Config config()
    {
        PhoneWakeLaunch::Config c = PhoneWakeLaunch::Config::system();
        c.currentTarget = [this](const QStringList &) { return target; };
        c.iphoneSerials = [] { return QStringList{serial}; };
        c.preferredUSBSerial = [] { return serial; };
        c.autoWake = [this] { return autoWake; };
        // Nothing exists at these two paths, so a real tool on the machine cannot be started from
        // here; a test that wants one puts its stub in place.
        c.xcrun = env.root() + QStringLiteral("/missing/xcrun");
        c.xcodeDevicectl = env.root() + QStringLiteral("/missing/devicectl");
        c.linkStatePath = env.root() + QStringLiteral("/link-state.json");
        c.wakeLogPath = env.root() + QStringLiteral("/wake.log");
        c.now = [] { return at; };
        return c;
    }
    QStringList wakeLog() const { return linesOf(env.root() + QStringLiteral("/wake.log")); }

    TestEnvironment env;
    PhoneLinkTarget target = PhoneLinkTarget::iphone(serial);
    // Empty means the switch was never set, which is not the same as off.
    std::optional<bool> autoWake;
};

} // namespace

TEST_F(PhoneWakeLaunchFixture, AnAndroidTargetWakesNothing)
{
    target = PhoneLinkTarget::android(QStringLiteral("R58M"));
    PhoneWakeLaunch::Config c = config();
    // This stub would succeed, so the empty argument log shows that the wake stopped before any
    // tool was run.
    c.xcrun = tool(QStringLiteral("xcrun"), "exit 0\n");
    const Outcome o = PhoneWakeLaunch(c).launchOffMain(PhoneAppLaunch::camera(), false);
    // The device stays empty because no iPhone was addressed. A refusal for this reason also
    // leaves no wake log line and no link state file.
    EXPECT_EQ(o, (Outcome{false, "当前选中安卓手机，不唤醒 iPhone。", Kind::Disabled, "", PhoneWake::bundleID}));
    EXPECT_TRUE(argv().isEmpty());
    EXPECT_TRUE(wakeLog().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(c.linkStatePath));
}

TEST_F(PhoneWakeLaunchFixture, TheSwitchStopsOnlyAutomaticWakes)
{
    struct Case {
        const char *name;
        bool automatic;
        std::optional<bool> stored;
        bool runs;
    };
    // Two things must come together to stop a wake: it is automatic and the switch is stored as
    // off. A switch that was never set allows it, and a wake by hand passes even when it is off.
    const Case cases[] = {
        {"automatic, switch never set", true, std::nullopt, true},
        {"automatic, switch on", true, true, true},
        {"automatic, switch off", true, false, false},
        {"by hand, switch off", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since the number of calls is compared below.
        QFile::remove(argvLog());
        autoWake = c.stored;
        PhoneWakeLaunch::Config cfg = config();
        cfg.xcrun = tool(QStringLiteral("xcrun"), "exit 0\n");
        const Outcome o = PhoneWakeLaunch(cfg).launchOffMain(PhoneAppLaunch::foreground(), c.automatic);
        EXPECT_EQ(argv().size(), c.runs ? 1 : 0);
        if (!c.runs)
            EXPECT_EQ(o, (Outcome{false, "自动唤醒已关闭。", Kind::Disabled, device, PhoneWake::bundleID}));
        else
            EXPECT_TRUE(o.ok);
    }

    const auto flag = [&](const QVariant &stored) {
        QSettings s(env.root() + QStringLiteral("/flag.ini"), QSettings::IniFormat);
        // Without this the value of the call before would still be there when an invalid QVariant
        // asks for a missing key.
        s.clear();
        if (stored.isValid())
            s.setValue(PhoneWakeLaunch::autoWakeKey, stored);
        s.sync();
        return PhoneWakeLaunch::autoWakeFlag(QSettings(s.fileName(), QSettings::IniFormat));
    };
    // A plain toBool() would not do: it turns a missing key and the number 0 into false, which
    // would stop automatic wakes although nobody switched them off. Only a stored true or false
    // counts.
    EXPECT_EQ(flag(false), false);
    EXPECT_EQ(flag(true), true);
    EXPECT_EQ(flag(QVariant()), std::nullopt);
    EXPECT_EQ(flag(QStringLiteral("no")), std::nullopt) << "anything but a flag counts as allowed";
    EXPECT_EQ(flag(0), std::nullopt);
}

TEST_F(PhoneWakeLaunchFixture, WhichAttemptIsKeptAndWhatThePupilReads)
{
    // The tool's wording and not its exit code marks this failure: the locked phone below also
    // exits with 1 but is reported as another kind.
    const QByteArray notInstalled = "echo 'ERROR: The application is not installed.' >&2; exit 1\n";
    struct Case {
        const char *name;
        QByteArray body;
        Outcome expected;
        // How often the tool is started. It is 2 when the current app is missing and the older one
        // is tried, and 1 otherwise, because another app would not help with a locked phone or a
        // failing tool.
        int runs;
    };
    // In the second case the shell pattern matches the current app's name at the end of the
    // arguments or before a space, so only the attempt with the older name reaches exit 0. When
    // both are missing, the outcome names the current app. In the clipped case the two joined
    // lines take 17 + 1 + 24 + 1 = 43 characters, which leaves room for 37 of the 80 x's.
    const Case cases[] = {
        {"the current app launches", "echo launched; exit 0\n",
         {true, PhoneWake::userFacing(Kind::Ok, PhoneWake::bundleID), Kind::Ok, device, PhoneWake::bundleID}, 1},
        {"current not installed, the older one launches",
         "case \"$*\" in *com.tamrel.rodaza\\ *|*com.tamrel.rodaza) " + notInstalled + ";; esac\nexit 0\n",
         {true, "已打开voze (配对版)（com.tamrel.zizivizo.phone）", Kind::Ok, device, PhoneWake::legacyBundleID}, 2},
        {"neither installed: the first attempt is reported", notInstalled,
         {false, "手机上没有安装voze（com.tamrel.rodaza）。", Kind::NotInstalled, device, PhoneWake::bundleID}, 2},
        {"a three-line failure reads as one clipped line",
         "printf 'Launch went wrong\\nsecond line of the story\\n" + QByteArray(80, 'x') + "\\n' >&2; exit 3\n",
         {false, "唤醒失败：Launch went wrong second line of the story " + QString(80 - 43, u'x') /* 80 characters in all */, Kind::Failed, device,
          PhoneWake::bundleID},
         1},
        {"a silent failure points to the log", "exit 9\n",
         {false, "唤醒失败。请看唤醒日志。", Kind::Failed, device, PhoneWake::bundleID}, 1},
        {"a locked phone", "echo 'The device is locked.' >&2; exit 1\n",
         {false, PhoneWake::userFacing(Kind::Locked, PhoneWake::bundleID), Kind::Locked, device, PhoneWake::bundleID}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs start empty for each case, so the counts below belong to this case alone.
        QFile::remove(argvLog());
        QFile::remove(env.root() + QStringLiteral("/wake.log"));
        PhoneWakeLaunch::Config cfg = config();
        cfg.xcrun = tool(QStringLiteral("xcrun"), c.body);
        EXPECT_EQ(PhoneWakeLaunch(cfg).launchOffMain(PhoneAppLaunch::foreground(), false), c.expected);
        EXPECT_EQ(argv().size(), c.runs);
        ASSERT_EQ(wakeLog().size(), 1) << "one line per wake, covering the kept attempt";
        // The line is compared up to "status=", since the exit code after it differs between the
        // cases.
        EXPECT_TRUE(wakeLog().first().startsWith(QStringLiteral("2026-12-13T20:00:00Z | ") + PhoneWake::toString(c.expected.kind)
                                                 + QStringLiteral(" | ") + device + QStringLiteral(" | ") + c.expected.bundle
                                                 + QStringLiteral(" | ") + c.expected.reason + QStringLiteral(" | status=")));
    }
}

// Nothing on this computer starts the phone app: the wake says what the pupil does instead,
// runs nothing and never asks for a tool the machine lacks.
TEST_F(PhoneWakeLaunchFixture, WithoutALaunchToolThePupilIsToldToOpenTheApp)
{
    PhoneWakeLaunch::Config c = config();
    // Puts the system's own paths back in place of the fixture's. The ASSERT below ends the test
    // if xcrun has a path here, because the wake would then run a real tool.
    c.xcrun = PhoneWakeLaunch::Config::system().xcrun;
    c.xcodeDevicectl = PhoneWakeLaunch::Config::system().xcodeDevicectl;
    ASSERT_TRUE(c.xcrun.isEmpty());
    const QString line = QStringLiteral("这台电脑不能直接打开手机上的voze。请在 iPhone 上点开voze。");
    const Outcome o = PhoneWakeLaunch(c).launchOffMain(PhoneAppLaunch::foreground(), true);
    EXPECT_EQ(o, (Outcome{false, line, Kind::DevicectlMissing, device, PhoneWake::bundleID}));
    EXPECT_FALSE(o.reason.contains(QStringLiteral("Xcode")));
    // No process was started, so there is no exit code and -1 takes its place.
    EXPECT_EQ(wakeLog(), QStringList{"2026-12-13T20:00:00Z | devicectlMissing | " + device + " | com.tamrel.rodaza | "
                                     + line + " | status=-1 no app launch tool on this computer"});
    // The time of the wake is kept in seconds even though nothing could be launched.
    EXPECT_EQ(LinkStateFile::load(c.linkStatePath).phoneWokeAt, double(at.toSecsSinceEpoch()));
    // The trace carries the arguments of a tool that was run; here none was.
    EXPECT_TRUE(linesOf(env.tracePath()).isEmpty());
}

TEST_F(PhoneWakeLaunchFixture, TheToolGetsTheEnvironmentButTheTraceDoesNot)
{
    PhoneWakeLaunch::Config c = config();
    // Missing from xcrun: the Xcode copy is run directly, without the leading "devicectl".
    c.xcrun = tool(QStringLiteral("xcrun"), "echo 'xcrun: error: unable to find utility \"devicectl\"' >&2; exit 72\n");
    // Reached because xcrun said it could not find devicectl. The stub's success then decides the
    // outcome.
    c.xcodeDevicectl = tool(QStringLiteral("devicectl"), "exit 0\n");
    const Outcome o = PhoneWakeLaunch(c).launchOffMain(PhoneAppLaunch::camera(), false);
    EXPECT_TRUE(o.ok);
    const QString launch = "device process launch --device " + device
        + " --terminate-existing --environment-variables {\"RODAZA_MAC_DESK\":\"1\"} com.tamrel.rodaza -- -RodazaMacDesk";
    // Both calls carry the same launch arguments, so falling back changes nothing but the tool
    // that gets them.
    EXPECT_EQ(argv(), QStringList({"devicectl " + launch, launch}));
    const QStringList trace = linesOf(env.tracePath());
    // Two tools were run, yet the launch is traced once.
    ASSERT_EQ(trace.size(), 1);
    // The braces are kept and their content is replaced, so a reader still sees that variables
    // were passed but not which.
    EXPECT_EQ(trace.first(), "status phone argv device process launch --device " + device
                                 + " --terminate-existing --environment-variables {…} com.tamrel.rodaza -- -RodazaMacDesk");
    EXPECT_FALSE(trace.first().contains(QStringLiteral("RODAZA_MAC_DESK")));
}

TEST_F(PhoneWakeLaunchFixture, AToolThatOverrunsIsEndedAndItsOutputKept)
{
    PhoneWakeLaunch::Config c = config();
    // exec puts sleep in place of the shell, so ending the tool's process ends the sleep itself
    // and leaves no child behind that holds the output open.
    c.xcrun = tool(QStringLiteral("xcrun"), "echo 'waiting for the phone'\nexec sleep 30\n");
    c.limitMs = 300;
    QElapsedTimer t;
    t.start();
    const Outcome o = PhoneWakeLaunch(c).launchOffMain(PhoneAppLaunch::foreground(), false);
    // The stub would sleep for 30 seconds, so coming back within 5 shows that the limit of 300 ms
    // cut it short.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(o.kind, Kind::Failed);
    // What was printed before the end becomes the reason, although it came on standard output and
    // the tool never exited by itself.
    EXPECT_EQ(o.reason, QStringLiteral("唤醒失败：waiting for the phone"));
    ASSERT_EQ(wakeLog().size(), 1);
    EXPECT_TRUE(wakeLog().first().endsWith(QStringLiteral("| status=-1 waiting for the phone")));
}

TEST_F(PhoneWakeLaunchFixture, LaunchAnswersOnTheCallersThread)
{
    PhoneWakeLaunch::Config c = config();
    c.xcrun = tool(QStringLiteral("xcrun"), "exit 0\n");
    QObject context;
    std::optional<Outcome> got;
    QThread *answeredOn = nullptr;
    // The PhoneWakeLaunch is a temporary and is gone when this statement ends, while the wake
    // still runs; the wake has to hold for itself whatever it needs.
    PhoneWakeLaunch(c).launch(PhoneAppLaunch::foreground(), true, &context, [&](const Outcome &o) {
        got = o;
        answeredOn = QThread::currentThread();
    });
    // The answer arrives through this thread's event loop, so the test must keep it turning while
    // it waits.
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->ok);
    // The tool ran on another thread, but the callback must run on the thread of the context,
    // where it may touch the caller's objects without a lock.
    EXPECT_EQ(answeredOn, context.thread());

    // Whoever asked is gone by the time the tool ends: nobody is answered.
    auto gone = std::make_unique<QObject>();
    bool answered = false;
    PhoneWakeLaunch(c).launch(PhoneAppLaunch::foreground(), true, gone.get(), [&](const Outcome &) { answered = true; });
    // No events are handled between launch() and this line, so even a tool that ended at once
    // cannot have been answered yet.
    gone.reset();
    ASSERT_TRUE(runUntil([&] { return WaitingPool::shared().activeThreadCount() == 0; }));
    // With the pool idle, an answer could only be waiting in the queue; this gives it the chance
    // to show itself before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST(PhoneWakeTool, TheChildsEnvironment)
{
    struct Case {
        const char *name;
        std::optional<QString> path;
        bool developerDir;
        std::optional<QString> presetDeveloperDir;
        QString wantPath;
        std::optional<QString> wantDeveloperDir;
    };
    // The system folders go in front of PATH when /usr/bin is not in it: "/opt/homebrew/bin"
    // becomes "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin", while "/x:/usr/bin" stays as it
    // is. The developer folder is filled in when Xcode is there and nothing was set; a value
    // already present wins.
    const Case cases[] = {
        {"only Homebrew's folder", "/opt/homebrew/bin", false, std::nullopt, "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin", std::nullopt},
        {"already holds /usr/bin", "/x:/usr/bin", false, std::nullopt, "/x:/usr/bin", std::nullopt},
        {"no PATH at all", std::nullopt, false, std::nullopt, "/usr/bin:/bin:/usr/sbin:/sbin", std::nullopt},
        {"Xcode there, no developer folder set", "/usr/bin", true, std::nullopt, "/usr/bin", PhoneWakeTool::xcodeDeveloperDir},
        {"a developer folder already set stays", "/usr/bin", true, "/opt/dev", "/usr/bin", "/opt/dev"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment base;
        // An empty optional leaves the variable out altogether, which is not the same as setting
        // it to an empty string.
        if (c.path)
            base.insert(QStringLiteral("PATH"), *c.path);
        if (c.presetDeveloperDir)
            base.insert(QStringLiteral("DEVELOPER_DIR"), *c.presetDeveloperDir);
        // The last argument asks for PATH to be completed; the call at the end of this test passes
        // false.
        const QProcessEnvironment env = PhoneWakeTool::environment(base, c.developerDir, true);
        EXPECT_EQ(env.value(QStringLiteral("PATH")), c.wantPath);
        // value() gives an empty string for a variable that is not set, so contains() is asked
        // first to tell the two apart.
        EXPECT_EQ(env.contains(QStringLiteral("DEVELOPER_DIR")) ? std::optional(env.value(QStringLiteral("DEVELOPER_DIR"))) : std::nullopt,
                  c.wantDeveloperDir);
    }
    // The battery reading leaves PATH as it is.
    QProcessEnvironment homebrew;
    homebrew.insert(QStringLiteral("PATH"), QStringLiteral("/opt/homebrew/bin"));
    // The same PATH as in the first case above, this time expected back unchanged.
    EXPECT_EQ(PhoneWakeTool::environment(homebrew, false, false).value(QStringLiteral("PATH")), QStringLiteral("/opt/homebrew/bin"));
}
