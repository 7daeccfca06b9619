#include "Support/PrivateBus.h"
#include "Platform/LogindSleepSignal.h"
#include "Shell/DeskWakeMonitor.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace {

const QString didWake = QStringLiteral("status wake kick didWake steps=reconnect-link");
const QString gap = QStringLiteral("status wake kick gap steps=reconnect-link");

// A bus of the test's own with a login manager on it (a connection that owns its name and
// sends its signal) and a stranger that sends the same signal without owning the name.
class SleepBus {
public:
    SleepBus()
        : logind(QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind ") + bus.address()))
        , stranger(QDBusConnection::connectToBus(bus.address(), QStringLiteral("stranger ") + bus.address()))
    {
        logind.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~SleepBus()
    {
        for (const QString &name : {QStringLiteral("logind "), QStringLiteral("stranger "), QStringLiteral("desk ")})
            QDBusConnection::disconnectFromBus(name + bus.address());
    }
    [[nodiscard]] QDBusConnection desk() const
    {
        return QDBusConnection::connectToBus(bus.address(), QStringLiteral("desk ") + bus.address());
    }
    static void prepareForSleep(QDBusConnection &from, bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        from.send(signal);
    }
    // Returns once the bus has handled everything the connection sent before.
    static void settle(QDBusConnection &from)
    {
        from.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }

    PrivateBus bus;
    QDBusConnection logind;
    QDBusConnection stranger;
};

// Seconds since 1970 that move only when the test moves them; counts how often they are read.
struct SteppedSeconds {
    std::atomic<double> now{1.8e9};
    std::atomic<int> reads{0};
    std::function<double()> clock()
    {
        return [this] {
            ++reads;
            return now.load();
        };
    }
    bool ticked(int more)
    {
        const int until = reads + more;
        return QTest::qWaitFor([&] { return reads >= until; }, 5000);
    }
};

int count(const QStringList &lines, const QString &line)
{
    return int(lines.count(line));
}

} // namespace

TEST(DeskWakeMonitor, TheLoginManagersWakeIsOneKick)
{
    TestEnvironment env;
    SleepBus sleep;
    ASSERT_TRUE(sleep.bus.up());
    SteppedSeconds time;
    WakeWatch watch({sleep.desk(), time.clock(), 3600 * 1000});
    ASSERT_TRUE(watch.hearsLoginManager());

    // A stranger's word is not the login manager's.
    SleepBus::prepareForSleep(sleep.stranger, false);
    SleepBus::settle(sleep.stranger);
    SleepBus::prepareForSleep(sleep.logind, true);
    SleepBus::prepareForSleep(sleep.logind, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return traceLines(env).contains(didWake); }, 5000));
    // Everything sent before has been handled once a second wake arrives.
    SleepBus::prepareForSleep(sleep.logind, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(traceLines(env), didWake) >= 2; }, 5000));
    EXPECT_EQ(traceLines(env), (QStringList{didWake, didWake}));
}

TEST(DeskWakeMonitor, AGapInItsOwnClockIsOneKick)
{
    TestEnvironment env;
    SteppedSeconds time;
    // No login manager on an unconnected bus; the clock still works.
    WakeWatch watch({QDBusConnection(QStringLiteral("nowhere")), time.clock(), 5});
    EXPECT_FALSE(watch.hearsLoginManager());
    ASSERT_TRUE(time.ticked(3));
    EXPECT_EQ(traceLines(env), QStringList()); // the first tick is never a gap

    time.now = time.now + 6.9; // under the 7 s threshold
    ASSERT_TRUE(time.ticked(2));
    EXPECT_EQ(traceLines(env), QStringList());

    time.now = time.now + 60; // the machine slept for a minute
    ASSERT_TRUE(time.ticked(3));
    EXPECT_EQ(traceLines(env), QStringList{gap});
}

TEST(DeskWakeMonitor, AKickWithoutASessionOnlyTraces)
{
    TestEnvironment env;
    DeskWakeMonitor::kick(QStringLiteral("didWake"));
    EXPECT_EQ(traceLines(env), QStringList{didWake});
}

TEST(DeskWakeMonitor, InstallingTwiceListensOnce)
{
    TestEnvironment env;
    SleepBus sleep;
    ASSERT_TRUE(sleep.bus.up());
    // The process's monitor outlives the test, and keeps reading this clock.
    static SteppedSeconds time;
    DeskWakeMonitor::install({sleep.desk(), time.clock(), 5});
    DeskWakeMonitor::install({sleep.desk(), time.clock(), 5});
    ASSERT_TRUE(time.ticked(3));
    time.now = time.now + 60;
    ASSERT_TRUE(QTest::qWaitFor([&] { return traceLines(env).contains(gap); }, 5000));
    SleepBus::prepareForSleep(sleep.logind, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return traceLines(env).contains(didWake); }, 5000));
    // Two timers would each have seen the gap, two subscriptions the wake.
    ASSERT_TRUE(time.ticked(3));
    EXPECT_EQ(traceLines(env), (QStringList{gap, didWake}));
}
