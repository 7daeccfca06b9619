#include "DeskRun.h"

#include "DeskShell/InstanceLock.h"
#include "PhoneLink/LinkStateFile.h"
#include "Platform/DeskInstanceBus.h"
#include "Shell/SingleInstance.h"
#include "Support/Printers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

#define SKIP_WITHOUT_DESK()                                                                                            \
    if (const QString missing = missingForDesk(); !missing.isEmpty())                                                  \
    GTEST_SKIP() << missing.toStdString()

QString lockPath(const TestEnvironment &env)
{
    return SingleInstance::lockPath(env.dataHome() + QStringLiteral("/Zizivizo"));
}

QString linkStatePath(const TestEnvironment &env)
{
    return env.dataHome() + QStringLiteral("/Rodaza/link-state.json");
}

QString pendingLink(const TestEnvironment &env)
{
    QFile file(env.rodazaHome() + QStringLiteral("/pending_auth_uri.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A first desk is up once it has recorded its launch, after noting its start.
bool launched(const TestEnvironment &env, DeskProcess &desk)
{
    const QString started = QStringLiteral("status single-instance desk started pid=%1").arg(desk.pid());
    const auto up = [&] {
        const QStringList lines = traceLines(env);
        const qsizetype at = lines.indexOf(started);
        return at >= 0
               && std::any_of(lines.cbegin() + at, lines.cend(),
                              [](const QString &line) { return line.startsWith(QStringLiteral("status desk launch auto=")); });
    };
    return runUntil([&] { return up() || !desk.running(); }, 30000) && desk.running();
}

// A second desk (the real program) started with two links while a first one holds the lock
// and the bus name (this test, standing in for it): the links are kept as pending in order,
// then one forward carrying both, between two activations, reaches the first; the second
// ends at once, telling nothing to the link-state file.
TEST(DeskInstance, ASecondDeskHandsItsLinksToTheFirstAndEnds)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    SessionBus bus;
    ASSERT_TRUE(bus.up());
    ASSERT_EQ(InstanceLock::acquire(lockPath(env)), InstanceLock::Taken::Held);
    DeskInstanceBus first(QDBusConnection::connectToBus(bus.address(), QStringLiteral("first-desk")));
    ASSERT_TRUE(first.listen());
    QList<std::pair<QString, QVariantMap>> posted;
    QObject::connect(&first, &DeskInstanceBus::posted,
                     [&](const QString &name, const QVariantMap &info) { posted.append({name, info}); });

    const QStringList links{QStringLiteral("rodaza://auth-code?code=111111"), QStringLiteral("RODAZA://Auth-Code?code=222222")};
    DeskProcess second(env, bus.address());
    ASSERT_TRUE(second.start(links));
    ASSERT_TRUE(second.waitForEnd()) << second.output();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.output();
    ASSERT_TRUE(runUntil([&] { return posted.size() >= 3; }, 3000)) << posted.size();

    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted.at(0).first, SingleInstance::activateNotification);
    EXPECT_EQ(posted.at(1).first, SingleInstance::authForwardNotification);
    EXPECT_EQ(posted.at(1).second.value(QStringLiteral("uris")).typeId(), QMetaType::QStringList);
    EXPECT_EQ(posted.at(1).second.value(QStringLiteral("uris")).toStringList(), links);
    EXPECT_EQ(posted.at(2).first, SingleInstance::activateNotification);
    // Stored one after the other: the later link, capitals kept, is the one waiting.
    EXPECT_EQ(pendingLink(env), links.at(1));
    EXPECT_EQ(instanceLog(env), QStringList({QStringLiteral("second desk exits; activated pid=%1").arg(::getpid())}));
    EXPECT_FALSE(QFile::exists(linkStatePath(env))) << "no launch record, no quit time";
    EXPECT_TRUE(tracedLines(env, QStringLiteral("desk launch")).isEmpty());
}

// The lock is held but no desk answers on the bus: the new desk says so and ends.
TEST(DeskInstance, ALockHeldWithoutADeskOnTheBusEndsTheNewDesk)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    SessionBus bus;
    ASSERT_TRUE(bus.up());
    ASSERT_EQ(InstanceLock::acquire(lockPath(env)), InstanceLock::Taken::Held);
    DeskProcess desk(env, bus.address());
    ASSERT_TRUE(desk.start());
    ASSERT_TRUE(desk.waitForEnd()) << desk.output();
    EXPECT_EQ(desk.exitCode(), 0);
    EXPECT_EQ(instanceLog(env), QStringList({QStringLiteral("second desk exits; lock held by peer")}));
}

// Two real desks: the one started at login by the launcher records its automatic launch and
// its phases in order; a second one activates it and ends; SIGTERM ends the first through the
// quit path; the lock is then free for the next desk.
TEST(DeskInstance, TheFirstDeskIsActivatedByTheSecondAndQuitsOnSigterm)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    SessionBus bus;
    ASSERT_TRUE(bus.up());
    DeskProcess first(env, bus.address());
    ASSERT_TRUE(first.start({QStringLiteral("--auto")}));
    ASSERT_TRUE(launched(env, first)) << first.output();

    const LinkStateFile launch = LinkStateFile::load(linkStatePath(env));
    EXPECT_TRUE(launch.deskLaunchWasAuto);
    EXPECT_TRUE(launch.deskLaunchedAt.has_value());
    EXPECT_FALSE(launch.deskQuitAt.has_value());
    EXPECT_TRUE(traced(env, QStringLiteral("desk launch auto=1")));

    // The launch phases in their order; the lines of the tray, login start and wake monitor
    // count where they are written.
    const QStringList order{QStringLiteral("app start "),          QStringLiteral("single-instance desk started pid="),
                            QStringLiteral("desk launch auto="),   QStringLiteral("login item "),
                            QStringLiteral("menu bar installed"),  QStringLiteral("wake ")};
    const QStringList lines = traceLines(env);
    qsizetype last = -1;
    for (const QString &prefix : order) {
        SCOPED_TRACE(prefix.toStdString());
        const auto at = std::find_if(lines.cbegin(), lines.cend(),
                                     [&](const QString &line) { return line.startsWith(QStringLiteral("status ") + prefix); });
        if (at == lines.cend()) {
            EXPECT_FALSE(order.indexOf(prefix) < 3) << "a line of the launch itself is missing";
            continue;
        }
        EXPECT_GT(at - lines.cbegin(), last);
        last = at - lines.cbegin();
    }
    EXPECT_TRUE(traced(env, QStringLiteral("single-instance desk started pid=%1").arg(first.pid())));

    DeskProcess second(env, bus.address());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForEnd()) << second.output();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(instanceLog(env).contains(QStringLiteral("second desk exits; activated pid=%1").arg(first.pid())));
    // A loaded machine can keep the first desk busy for a while; the post waits on its socket.
    ASSERT_TRUE(runUntil([&] { return traced(env, QStringLiteral("single-instance activate")); }, 30000)) << first.output();
    EXPECT_TRUE(first.running());

    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForEnd()) << first.output();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.output();
    const LinkStateFile quit = LinkStateFile::load(linkStatePath(env));
    ASSERT_TRUE(quit.deskQuitAt.has_value());
    EXPECT_GE(*quit.deskQuitAt, *launch.deskLaunchedAt);
    EXPECT_EQ(quit.deskLaunchedAt, launch.deskLaunchedAt);

    DeskProcess next(env, bus.address());
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(launched(env, next)) << next.output();
    EXPECT_TRUE(instanceLog(env).contains(QStringLiteral("desk started pid=%1").arg(next.pid())));
    EXPECT_FALSE(LinkStateFile::load(linkStatePath(env)).deskQuitAt.has_value()) << "a new launch clears it";
    next.signal(SIGINT);
    ASSERT_TRUE(next.waitForEnd()) << next.output();
    EXPECT_EQ(next.exitCode(), 0);
}

// Two desks started at the same moment: the lock decides, exactly one runs.
TEST(DeskInstance, OfTwoDesksStartedTogetherExactlyOneRuns)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    SessionBus bus;
    ASSERT_TRUE(bus.up());
    DeskProcess a(env, bus.address());
    DeskProcess b(env, bus.address());
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(runUntil([&] { return !a.running() || !b.running(); }, 20000)) << a.output() << b.output();
    DeskProcess &ended = a.running() ? b : a;
    DeskProcess &runs = a.running() ? a : b;
    EXPECT_EQ(ended.exitCode(), 0);
    ASSERT_TRUE(launched(env, runs)) << runs.output();
    const QStringList log = instanceLog(env);
    EXPECT_EQ(log.filter(QStringLiteral("desk started")), QStringList({QStringLiteral("desk started pid=%1").arg(runs.pid())}));
    EXPECT_EQ(log.filter(QStringLiteral("second desk exits")).size(), 1) << log.join(u'\n').toStdString();
    runs.signal(SIGTERM);
    ASSERT_TRUE(runs.waitForEnd());
}

} // namespace
