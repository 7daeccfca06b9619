#include "ToolStubs.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Transport/PhoneBatteryMonitor.h"
#include "Transport/PhoneBatteryProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

// GoogleTest finds this overload through the argument's namespace, so it stays outside the
// anonymous one. The suffix shows the known flag, which the line alone does not spell out.
void PrintTo(const PhoneBatteryReading &r, std::ostream *os)
{
    *os << r.line().toStdString() << (r.known ? "" : " (unknown)");
}

namespace {

// "adb shell dumpsys battery" of a phone on USB power, as recorded.
const QByteArray dumpsysCharging = "Current Battery Service state:\n"
                                   "  AC powered: false\n"
                                   "  USB powered: true\n"
                                   "  Wireless powered: false\n"
                                   "  Max charging current: 500000\n"
                                   "  status: 2\n"
                                   "  health: 2\n"
                                   "  present: true\n"
                                   "  level: 85\n"
                                   "  scale: 100\n"
                                   "  voltage: 4212\n"
                                   "  temperature: 312\n"
                                   "  technology: Li-ion\n";

// Each TEST_F gets a fresh fixture, so target and serial start out as none and empty every time.
class PhoneBatteryProbeFixture : public ::testing::Test {
protected:
    PhoneBatteryProbe::Config config(int adbLimitMs = 1500)
    {
        PhoneBatteryProbe::Config c = PhoneBatteryProbe::Config::system();
        c.adb = stub.adb(adbLimitMs);
        // The lambdas read the members when called, so a test may change them after building the
        // config, but the config must not outlive the fixture.
        c.currentTarget = [this](const QStringList &) { return target; };
        // An empty serial has to become an empty list; a list holding one empty string would count
        // as an attached iPhone.
        c.iphoneSerials = [this] { return usbSerial.isEmpty() ? QStringList() : QStringList{usbSerial}; };
        c.preferredUSBSerial = [this] { return usbSerial; };
        // Nothing exists at this path, so by default the tool cannot start, which the trace
        // reports as status=-1.
        c.ideviceinfo = env.root() + QStringLiteral("/missing/ideviceinfo");
        return c;
    }
    // A stand-in ideviceinfo that runs body; its calls go to ideviceinfo.log.
    QString ideviceinfo(const QByteArray &body)
    {
        return stubTool(env, QStringLiteral("ideviceinfo"), env.root() + QStringLiteral("/ideviceinfo.log"), body);
    }

    // Declared before the stub because members are built in this order and the stub is constructed
    // from it.
    TestEnvironment env;
    AdbStub stub{env};
    PhoneLinkTarget target = PhoneLinkTarget::none();
    QString usbSerial;
};

} // namespace

TEST(PhoneBatteryProbeRules, AdbSerialIsTheFirstReadyPhone)
{
    struct Case {
        const char *name;
        QString output;
        QString serial;
    };
    // The first row holds two traps: the heading contains the word "devices", and ZX1 is listed
    // first but not ready. The second ends in CRLF and has further fields after the state.
    const Case cases[] = {
        {"heading, unauthorized, then ready", "List of devices attached\nZX1\tunauthorized\nR58M\tdevice\n", "R58M"},
        {"blanks and CRLF", "List of devices attached\r\n  R58M   device  product:x\r\n", "R58M"},
        {"nobody ready", "List of devices attached\nZX1\toffline\n", ""},
        {"nothing", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBatteryProbe::adbSerial(c.output), c.serial);
    }
}

TEST_F(PhoneBatteryProbeFixture, AnAndroidTargetIsAskedByItsSerial)
{
    target = PhoneLinkTarget::android(QStringLiteral("R58M"));
    // OTHER is ready and listed first, so taking the first ready phone instead of the target would
    // show up in the logged calls.
    stub.reply({"devices"}, "List of devices attached\nOTHER\tdevice\nR58M\tdevice\n");
    stub.reply({"-s", "R58M", "shell", "dumpsys", "battery"}, dumpsysCharging);
    const PhoneBatteryReading reading = PhoneBatteryProbe(config()).read();
    // The dump gives the temperature in tenths of a degree: 312 is 31.2, shown as 31.
    EXPECT_EQ(reading.line(), QStringLiteral("85% · 充电中 · 31°C"));
    EXPECT_EQ(stub.calls(), QStringList({"devices", "-s R58M shell dumpsys battery"}));
    EXPECT_EQ(linesOf(env.tracePath()), QStringList{"status battery adb known=1 status=0"});
}

TEST_F(PhoneBatteryProbeFixture, AnIPhoneWithoutIdeviceinfoFallsBackToAnyAdbPhone)
{
    usbSerial = QStringLiteral("00008110001A2B3C4D5E6F70");
    target = PhoneLinkTarget::iphone(usbSerial);
    // With no serial listed, the battery query that follows goes out without "-s".
    stub.reply({"devices"}, "List of devices attached\n\n");
    stub.reply({"shell", "dumpsys", "battery"}, "error: no devices/emulators found\n");
    stub.exitWith({"shell", "dumpsys", "battery"}, 1);
    const PhoneBatteryReading reading = PhoneBatteryProbe(config()).read();
    EXPECT_EQ(reading, PhoneBatteryReading::unknown());
    EXPECT_EQ(reading.line(), QStringLiteral("未配置"));
    EXPECT_EQ(stub.calls(), QStringList({"devices", "shell dumpsys battery"}));
    // One trace line per tool tried, in order: -1 for the tool that could not start, then adb's
    // own exit code 1.
    EXPECT_EQ(linesOf(env.tracePath()),
              QStringList({"status battery ideviceinfo known=0 status=-1", "status battery adb known=0 status=1"}));
}

// ideviceinfo present, hanging, failing or talking nonsense: only a clean battery answer counts,
// anything else falls back to adb (which has no phone here) and reads as unknown.
TEST_F(PhoneBatteryProbeFixture, TheBatteryDomainIsReadWithIdeviceinfo)
{
    usbSerial = QStringLiteral("00008110001A2B3C4D5E6F70");
    target = PhoneLinkTarget::iphone(usbSerial);
    stub.reply({"devices"}, "List of devices attached\n\n");
    stub.exitWith({"shell", "dumpsys", "battery"}, 1);
    struct Case {
        const char *name;
        QByteArray body;
        QString line;
        QString trace;
        int limitMs = 5000;
    };
    // These answers carry no temperature, so the line ends after the charging state. Exit code 0
    // is not enough: the garbage case exits cleanly and still reads as unknown. In the hanging
    // case, exec makes sleep take the shell's place, so no separate child is left behind when the
    // process is ended.
    const Case cases[] = {
        {"present", "printf 'BatteryCurrentCapacity: 57\\nBatteryIsCharging: true\\nExternalConnected: true\\n'\n",
         "57% · 充电中", "status battery ideviceinfo known=1 status=0"},
        {"not charging", "printf 'BatteryCurrentCapacity: 9\\nBatteryIsCharging: false\\n'\n", "9%",
         "status battery ideviceinfo known=1 status=0"},
        {"no phone", "echo 'ERROR: Device 00008110-001A2B3C4D5E6F70 not found!' >&2\nexit 1\n", "未配置",
         "status battery ideviceinfo known=0 status=1"},
        {"garbage", "printf '\\001\\377\\376 no: battery\\n'\n", "未配置", "status battery ideviceinfo known=0 status=0"},
        {"hanging", "exec sleep 30\n", "未配置", "status battery ideviceinfo known=0 status=-1", 300},
    };
    // The stand-ins sit on PATH and the probe asks for the tool by its bare name.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(env.root() + QStringLiteral("/bin:")) + oldPath);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty trace; otherwise first() below would return the line of
        // an earlier case.
        QFile::remove(env.tracePath());
        PhoneBatteryProbe::Config cfg = config();
        // config() points at a missing file, so the system's own value is put back to get the
        // lookup by name.
        cfg.ideviceinfo = PhoneBatteryProbe::Config::system().ideviceinfo;
        (void)ideviceinfo(c.body);
        cfg.toolLimitMs = c.limitMs;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(PhoneBatteryProbe(cfg).read().line(), c.line);
        // Far below the 30 s sleep, so passing proves that the 300 ms limit cut the hanging tool
        // off.
        EXPECT_LT(t.elapsed(), 4000);
        ASSERT_FALSE(linesOf(env.tracePath()).isEmpty());
        // The first line is ideviceinfo's; in the failing cases adb's line follows it.
        EXPECT_EQ(linesOf(env.tracePath()).first(), c.trace);
        // This log is kept across cases, hence last(). The serial was given without a hyphen; the
        // tool receives it with one after the eighth character.
        EXPECT_EQ(stubCalls(env.root() + QStringLiteral("/ideviceinfo.log")).last(),
                  QStringLiteral("-u 00008110-001A2B3C4D5E6F70 -q com.apple.mobile.battery"));
    }
    qputenv("PATH", oldPath);
}

TEST_F(PhoneBatteryProbeFixture, OverrunsGarbageAndNoToolsReadAsUnknown)
{
    target = PhoneLinkTarget::android(QStringLiteral("R58M"));
    stub.hang({"-s", "R58M", "shell", "dumpsys", "battery"});
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(PhoneBatteryProbe(config(300)).read(), PhoneBatteryReading::unknown());
    EXPECT_LT(t.elapsed(), 5000);
    // An overrun is traced as -1, the same as a tool that could not start.
    EXPECT_EQ(linesOf(env.tracePath()).last(), QStringLiteral("status battery adb known=0 status=-1"));

    // A dump in broken UTF-8 counts as no dump.
    stub.reply({"-s", "R58M", "shell", "dumpsys", "battery"}, "level: 85\xff\n");
    PhoneBatteryProbe::Config plain = config();
    EXPECT_EQ(PhoneBatteryProbe(plain).read(), PhoneBatteryReading::unknown());

    // No adb and no iPhone: nothing runs, nothing is traced.
    plain.adb.locate = [] { return std::optional<QString>(); };
    // Lines from the reads above are still in the trace, so the count is compared rather than
    // expecting an empty file.
    const qsizetype traced = linesOf(env.tracePath()).size();
    EXPECT_EQ(PhoneBatteryProbe(plain).read(), PhoneBatteryReading::unknown());
    EXPECT_EQ(linesOf(env.tracePath()).size(), traced);
}

namespace {

// A reading the test releases when it wants, on a clock it sets.
class HeldReading {
public:
    PhoneBatteryReading operator()()
    {
        std::unique_lock lock(m_lock);
        // Counted before the wait, so the test can tell that a reading has begun while it is still
        // held.
        ++calls;
        m_wake.wait(lock, [this] { return m_released > 0; });
        // Each release lets exactly one reading through. Being a count and not a flag, a release
        // that comes before the reading is not lost.
        --m_released;
        return {true, 85, true, 31.2};
    }
    void release()
    {
        {
            const std::lock_guard guard(m_lock);
            ++m_released;
        }
        m_wake.notify_all();
    }
    // Atomic because the test reads it without taking the lock.
    std::atomic<int> calls{0};

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_released = 0;
};

} // namespace

TEST(PhoneBatteryMonitor, OneReadingPer20SecondsAndNeverTwoAtOnce)
{
    HeldReading held;
    std::atomic<double> now{1000};
    // Both lambdas hold references, so held and now are declared first and outlive the monitor.
    PhoneBatteryMonitor monitor([&] { return held(); }, [&] { return now.load(); });
    // The reading blocks until released, so start() can only return here because it runs on
    // another thread.
    monitor.start();
    EXPECT_EQ(monitor.line(), QStringLiteral("未配置")) << "until the first reading is in";
    ASSERT_TRUE(runUntil([&] { return held.calls == 1; }));
    monitor.refresh(); // a reading runs: no second one
    monitor.start();   // started once only
    EXPECT_EQ(held.calls, 1);

    // Set before the release: the cache must carry the time the reading ended, 1002, not the 1000
    // at which it began.
    now = 1002; // the reading ends at this time
    held.release();
    ASSERT_TRUE(runUntil([&] { return !monitor.busy(); }));
    EXPECT_EQ(monitor.line(), QStringLiteral("85% · 充电中 · 31°C"));
    EXPECT_EQ(monitor.cache(), (PhoneBatteryCache{QStringLiteral("85% · 充电中 · 31°C"), 1002}));

    struct Step {
        const char *name;
        double at;
        bool reads;
    };
    // The cache stands at 1002. At 1021.9 it is 19.9 s old and is kept; 1001 lies before it, so a
    // reading runs and stamps 1001. At 1021 that stamp is exactly 20 s old and stale, while
    // measured from 1002 it would be only 19 s, so the step also proves that age counts from the
    // newest reading.
    const Step steps[] = {
        {"19.9 s after: the cached line", 1021.9, false},
        {"a clock gone backwards counts as stale", 1001, true},
        {"20 s after the newest reading: stale", 1001 + 20, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const int before = held.calls;
        now = s.at;
        monitor.refresh();
        if (s.reads) {
            // Waits until the new reading is really under way before letting it finish.
            ASSERT_TRUE(runUntil([&] { return held.calls == before + 1; }));
            held.release();
            ASSERT_TRUE(runUntil([&] { return !monitor.busy(); }));
            EXPECT_EQ(monitor.cache()->fetchedAt, s.at);
        } else {
            EXPECT_FALSE(monitor.busy());
            EXPECT_EQ(held.calls, before);
        }
        EXPECT_EQ(monitor.line(), QStringLiteral("85% · 充电中 · 31°C"));
    }
}
