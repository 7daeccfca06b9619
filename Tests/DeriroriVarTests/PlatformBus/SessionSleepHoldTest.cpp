/*
 * Runs SessionSleepHold and its LogindInhibitor against a fake login manager on a private bus, and
 * SeparateViewer against fake and real command runners. The fake lives on its own thread and hands
 * out pipe ends as locks, so the test can see from the far end whether the desk still holds one.
 * Answers come back through the desk's event loop, so the tests wait for a trace line before they
 * look at ids. LoopStall measures whether the main thread stood still meanwhile.
 */
#include "Platform/SeparateViewer.h"
#include "Platform/SessionSleepHold.h"
#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/PrivateBus.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include "DeskShell/SessionSleep.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

#include <gtest/gtest.h>

namespace {
// The system's login manager as far as Inhibit goes: each granted lock is a pipe whose far
// end the fake keeps, so the test sees when the desk closes its end.
class FakeLogind : public QDBusVirtualObject
{
public:
    // Makes answer() send an AccessDenied error and create no pipe, so calls() grows while
    // heldLocks() stays as it was.
    bool refuse = false;
    bool silent = false; // takes every call and never answers, as a hung login manager does
    bool keep = false;   // keeps every call until answerWaiting()
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // False tells Qt that the message was not handled here, and Qt then answers the caller
        // with an error itself.
        if (message.interface() != u"org.freedesktop.login1.Manager" || message.member() != u"Inhibit")
            return false;
        const std::lock_guard lock(m_lock);
        // Noted before the flags are looked at, so unanswered and refused asks count as well. The
        // four arguments of Inhibit are joined with bars, as in "idle|voze|<reason>|block".
        m_calls << message.arguments().value(0).toString() + u'|' + message.arguments().value(1).toString() + u'|'
                + message.arguments().value(2).toString() + u'|' + message.arguments().value(3).toString();
        if (silent)
            return true;
        if (keep) {
            // The reply needs both the message and the connection it came in on, so both are kept.
            // Returning true keeps Qt from sending an error reply in the meantime.
            m_waiting.append({message, connection});
            return true;
        }
        return answer(message, connection);
    }
    // Answers the calls kept while held; on the fake's thread.
    void answerWaiting()
    {
        const std::lock_guard lock(m_lock);
        // The exchange empties m_waiting before the first answer, so a kept call is answered once
        // even if this runs again.
        for (const auto &[message, connection] : std::exchange(m_waiting, {}))
            (void)answer(message, connection);
    }
    QStringList calls() const
    {
        const std::lock_guard lock(m_lock);
        return m_calls;
    }
    // Locks whose desk end is still open. The bus libraries let go of their own copies of a
    // descriptor a moment after a call, once the desk's event loop has turned, so a count is
    // waited for rather than read once.
    bool holds(int expected) const
    {
        return runUntil([&] { return heldLocks() == expected; }, 5000);
    }
    // Nothing is ever written to the pipes. While a write end is open, poll with a zero timeout
    // returns 0, and the lock counts as held; once the last write end is closed, poll reports the
    // hang-up and returns 1.
    int heldLocks() const
    {
        const std::lock_guard lock(m_lock);
        int held = 0;
        for (const int fd : m_farEnds) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0)
                ++held;
        }
        return held;
    }

private:
    // Runs with m_lock already held by handleMessage() or answerWaiting(). It must not lock again,
    // since std::mutex is not recursive.
    bool answer(const QDBusMessage &message, const QDBusConnection &connection)
    {
        if (refuse) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("no")));
            return true;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        m_farEnds << ends[0];
        // QDBusUnixFileDescriptor makes its own duplicate of the write end, so the original is
        // closed right after the send. Left open here, it would keep the pipe from hanging up, and
        // the lock would look held after the desk let go.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

    // Guards the three lists below, which the fake's thread fills while the test's thread reads
    // the calls and far ends. It is mutable because the reading methods are const.
    mutable std::mutex m_lock;
    QStringList m_calls;
    QList<int> m_farEnds;
    QList<std::pair<QDBusMessage, QDBusConnection>> m_waiting;
};

// The fake answers on a thread of its own, as the real one is a process of its own.
struct LogindOnBus {
    PrivateBus bus;
    QThread thread;
    FakeLogind logind;
    LogindOnBus()
    {
        // The thread has to run before the blocking call below, which waits for its event loop.
        // That call returns once the service name and the object are registered, so a test's first
        // ask finds the login manager in place.
        thread.start();
        logind.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &logind,
            [this] {
                // Connection names are shared by the whole process, and connectToBus returns the
                // existing connection for a name already in use. The bus address in the name keeps
                // two buses apart.
                auto connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-logind ") + bus.address());
                connection.registerService(QStringLiteral("org.freedesktop.login1"));
                connection.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind);
            },
            Qt::BlockingQueuedConnection);
    }
    ~LogindOnBus()
    {
        // The disconnect runs on the fake's thread and is waited for, so it has to come before
        // quit() ends that thread's event loop.
        QMetaObject::invokeMethod(
            &logind, [this] { QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind ") + bus.address()); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QDBusConnection desk() const { return QDBusConnection::connectToBus(bus.address(), QStringLiteral("desk ") + bus.address()); }
};

// The login manager is asked without waiting: an ask is over once its line is in the trace.
bool traced(const TestEnvironment &env, qsizetype lines)
{
    // Counts the whole trace of the environment, not the lines since the last call, so a test
    // passes a running total: 1 after the first ask, 2 after the second.
    return runUntil([&] { return traceLines(env).size() >= lines; }, 10000);
}
}

TEST(SessionSleepHold, HoldsAnIdleLockAndLetsGoOfIt)
{
    TestEnvironment env;
    LogindOnBus fake;
    ASSERT_TRUE(fake.bus.up());
    {
        // The inner scope destroys the hold before the trace is read, so the count of four lines
        // further down also shows that the destructor writes none.
        SessionSleepHold hold(std::make_unique<LogindInhibitor>(fake.desk()));
        hold.acquire(true);
        ASSERT_TRUE(traced(env, 1));
        EXPECT_NE(hold.idleID(), 0);
        EXPECT_NE(hold.displayID(), 0);
        // One lock for idling and one for the display. Both ask logind for "idle" and differ in
        // their reason.
        EXPECT_TRUE(fake.logind.holds(2));

        hold.acquire(false); // the idle lock stays, the display one goes; no second idle lock
        ASSERT_TRUE(traced(env, 2));
        EXPECT_NE(hold.idleID(), 0);
        EXPECT_EQ(hold.displayID(), 0);
        EXPECT_TRUE(fake.logind.holds(1));
        // Two calls over both acquires: the second acquire kept the idle lock it had and sent
        // nothing.
        EXPECT_EQ(fake.logind.calls(), (QStringList{QStringLiteral("idle|voze|") + SessionSleep::idleReason + QStringLiteral("|block"),
                                                    QStringLiteral("idle|voze|") + SessionSleep::displayReason + QStringLiteral("|block")}));

        hold.release();
        EXPECT_TRUE(fake.logind.holds(0));
        hold.release(); // nothing held: only the trace line
    }
    const QStringList trace = traceLines(env);
    ASSERT_EQ(trace.size(), 4);
    EXPECT_TRUE(trace[0].startsWith("status session sleep idle=1 display=1 idle_code=0 display_code=0 idle_id="));
    EXPECT_TRUE(trace[0].endsWith(" idle_reason=" + SessionSleep::idleReason));
    EXPECT_TRUE(trace[1].startsWith("status session sleep idle=1 display=0 idle_code=0 display_code=0 "));
    EXPECT_EQ(trace[2], "status session sleep release");
    EXPECT_EQ(trace[3], "status session sleep release");
}

TEST(SessionSleepHold, RefusedOrMissingLoginManagerHoldsNothingAndTriesAgainLater)
{
    TestEnvironment env;
    LogindOnBus fake;
    ASSERT_TRUE(fake.bus.up());
    fake.logind.refuse = true;
    SessionSleepHold hold(std::make_unique<LogindInhibitor>(fake.desk()));
    hold.acquire(false);
    ASSERT_TRUE(traced(env, 1));
    EXPECT_EQ(hold.idleID(), 0);
    fake.logind.refuse = false;
    // A refused ask must not count as held or pending, or this acquire would send nothing and the
    // id would stay 0.
    hold.acquire(false);
    ASSERT_TRUE(traced(env, 2));
    EXPECT_NE(hold.idleID(), 0);
    EXPECT_TRUE(fake.logind.holds(1));

    // A bus where nobody answers for the login manager.
    PrivateBus empty;
    ASSERT_TRUE(empty.up());
    SessionSleepHold lonely(std::make_unique<LogindInhibitor>(
        QDBusConnection::connectToBus(empty.address(), QStringLiteral("lonely ") + empty.address()), 2000));
    lonely.acquire(false);
    ASSERT_TRUE(traced(env, 3));
    EXPECT_EQ(lonely.idleID(), 0);

    // No bus at all.
    SessionSleepHold busless(std::make_unique<LogindInhibitor>(QDBusConnection(QStringLiteral("no such bus"))));
    // The connection name was never registered, so the QDBusConnection is not connected. The ask
    // still has to end with a trace line.
    busless.acquire(false);
    ASSERT_TRUE(traced(env, 4));
    EXPECT_EQ(busless.idleID(), 0);

    const QStringList trace = traceLines(env);
    ASSERT_EQ(trace.size(), 4);
    // The idle code tells the endings apart: 2 for an error reply from the login manager, 0 for a
    // granted lock, and 1 both where nobody answers for the service and where there is no bus.
    // display_code stays 0, since no display lock was asked for.
    EXPECT_TRUE(trace[0].startsWith("status session sleep idle=0 display=0 idle_code=2 display_code=0 idle_id=0 "));
    EXPECT_TRUE(trace[1].startsWith("status session sleep idle=1 display=0 idle_code=0 "));
    EXPECT_TRUE(trace[2].startsWith("status session sleep idle=0 display=0 idle_code=1 "));
    EXPECT_TRUE(trace[3].startsWith("status session sleep idle=0 display=0 idle_code=1 "));
}

TEST(SessionSleepHold, ASilentLoginManagerNeverHoldsTheWindow)
{
    TestEnvironment env;
    LogindOnBus fake;
    ASSERT_TRUE(fake.bus.up());
    fake.logind.silent = true;
    // The limit of 3000 ms lies well above the 1000 ms allowed for a stall, so an ask that blocked
    // the main thread until its limit would show.
    SessionSleepHold hold(std::make_unique<LogindInhibitor>(fake.desk(), 3000));
    LoopStall stall;
    hold.acquire(false);
    // Given up at the limit: nothing held, and the trace says nobody answered.
    ASSERT_TRUE(runUntil([&] { return !traceLines(env).isEmpty(); }, 10000));
    EXPECT_LT(stall.longestMs(), 1000) << "the window stood still while the login manager said nothing";
    EXPECT_EQ(hold.idleID(), 0);
    EXPECT_TRUE(traceLines(env).value(0).startsWith("status session sleep idle=0 display=0 idle_code=1 "))
        << traceLines(env).join(u'\n').toStdString();
}

TEST(SessionSleepHold, ALockGrantedAfterTheDeskLetGoIsLetGoAtOnce)
{
    TestEnvironment env;
    LogindOnBus fake;
    ASSERT_TRUE(fake.bus.up());
    fake.logind.keep = true;
    SessionSleepHold hold(std::make_unique<LogindInhibitor>(fake.desk()));
    hold.acquire(false);
    hold.acquire(false); // asked again before the answer: still one idle lock
    // The call has to reach the fake before the release, so that the lock is still unanswered when
    // the desk lets go.
    ASSERT_TRUE(runUntil([&] { return fake.logind.calls().size() == 1; }, 5000));
    hold.release();
    // Runs on the fake's thread and blocks until the reply is sent, so the far end is already
    // listed when holds(0) counts. A lock the desk kept would then show as 1.
    QMetaObject::invokeMethod(&fake.logind, [&] { fake.logind.answerWaiting(); }, Qt::BlockingQueuedConnection);
    ASSERT_EQ(fake.logind.calls().size(), 1);
    EXPECT_TRUE(fake.logind.holds(0));
    EXPECT_EQ(hold.idleID(), 0);
    EXPECT_EQ(fake.logind.calls().size(), 1);
    // The late grant leaves no line of its own; the release is the sole entry.
    EXPECT_EQ(traceLines(env), QStringList{"status session sleep release"});
}

TEST(SeparateViewer, RetireRunsTheAgentCommandsAndKillsNothingByName)
{
    TestEnvironment env;
    QStringList ran;
    SeparateViewer::retire([&](const QString &path, const QStringList &arguments, const SeparateViewer::Done &done) {
        ran << path + u' ' + arguments.join(u' ');
        // The command was appended just before, so a size of 1 means the first one: it ends with 5
        // and the second with -2. The second command runs although the first reported a failure.
        done(ran.size() == 1 ? 5 : -2);
    });
    ASSERT_EQ(ran.size(), 2);
    EXPECT_TRUE(ran[0].startsWith("/bin/launchctl bootout gui/"));
    EXPECT_TRUE(ran[0].endsWith("/Library/LaunchAgents/com.tamrel.vorn-display-auto.plist"));
    EXPECT_TRUE(ran[1].endsWith("/com.tamrel.vorn-display-auto"));
    // Each status lands in its own field. kill stays -1, as no third command was run.
    EXPECT_EQ(traceLines(env), QStringList{"status retire viewer bootout=5 disable=-2 kill=-1"});
}

TEST(SeparateViewer, TheRealRunnerReportsEachEndingOnce)
{
    struct Case {
        const char *name;
        QString path;
        QStringList arguments;
        int limitMs;
        int status;
    };
    // A tool's exit status is passed on as it is, 3 here. The negative values are the runner's
    // own: -1 when the program cannot start and -2 when it was stopped at its limit.
    const Case cases[] = {
        {"a missing tool cannot start", QStringLiteral("/nonexistent/launchctl"), {}, 5000, -1},
        {"a tool's own status", QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, 5000, 3},
        {"a slow tool is stopped at its limit", QStringLiteral("sleep"), {QStringLiteral("5")}, 200, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> reported;
        SeparateViewer::start(c.path, c.arguments, [&](int status) { reported << status; }, c.limitMs);
        ASSERT_TRUE(runUntil([&] { return !reported.isEmpty(); }, 10000));
        // Compared as a list and not as a single value, so a tool reported twice by this point
        // fails.
        EXPECT_EQ(reported, QList<int>{c.status});
    }
}

TEST(SeparateViewer, ASlowAgentToolNeverHoldsTheWindow)
{
    TestEnvironment env;
    const QString tool = env.writeFile(QStringLiteral("bin/launchctl"), "#!/bin/sh\nsleep 3\nexit 4\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LoopStall stall;
    // Drops the path retire asks for and runs the script in its place. The script ignores its
    // arguments, so both commands end with 4, and a single blocking wait of 3 s would break the
    // stall limit.
    SeparateViewer::retire([&](const QString &, const QStringList &arguments, SeparateViewer::Done done) {
        SeparateViewer::start(tool, arguments, std::move(done));
    });
    ASSERT_TRUE(runUntil([&] { return !traceLines(env).isEmpty(); }, 20000));
    EXPECT_LT(stall.longestMs(), 1000) << "the window stood still while the agent tool ran";
    EXPECT_EQ(traceLines(env), QStringList{"status retire viewer bootout=4 disable=4 kill=-1"});
}
