/*
 * Checks the parts of a desk start that decide whether it goes on: which launch arguments count as
 * links or as the automatic start, how an instance log line is built, and how taking the single
 * instance behaves on a bus that stays silent. The argument and format tests only compare return
 * values. The others run in a throwaway TestEnvironment, prepare its variables and files before
 * calling SingleInstance, and then read back the log file and the status trace.
 */
#include "DeskRun.h"

#include "Shell/SingleInstance.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/Printers.h"
#include "Support/SilentSocket.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(LaunchArguments, LinksAreTheRodazaAndVornArgumentsInOrderWithTheirCase)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList links;
    };
    const Case cases[] = {
        {"none", {"/usr/bin/DeriroriVar"}, {}},
        {"the launcher's flag is no link", {"/usr/bin/DeriroriVar", "--auto"}, {}},
        {"one of each, in order",
         {"/usr/bin/DeriroriVar", "vorn://family-auth#tok", "--auto", "rodaza://auth-code?code=123456"},
         {"vorn://family-auth#tok", "rodaza://auth-code?code=123456"}},
        {"a scheme in capitals counts and keeps its capitals",
         {"/usr/bin/DeriroriVar", "RODAZA://Auth-Code?code=654321", "Vorn://X"},
         {"RODAZA://Auth-Code?code=654321", "Vorn://X"}},
        {"a scheme without its slashes is no link", {"/usr/bin/DeriroriVar", "rodaza:auth", "https://x.example/"}, {}},
        {"non-ASCII kept", {"x", "rodaza://auth-code?email=小明@例子.中国"}, {"rodaza://auth-code?email=小明@例子.中国"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZizivizoAppDelegate::linkArguments(c.arguments), c.links);
    }
}

TEST(LaunchArguments, OnlyTheExactAutoFlagMakesAnAutomaticLaunch)
{
    EXPECT_TRUE(ZizivizoAppDelegate::isAutoLaunch({"DeriroriVar", "--auto"}));
    EXPECT_FALSE(ZizivizoAppDelegate::isAutoLaunch({"DeriroriVar"}));
    EXPECT_FALSE(ZizivizoAppDelegate::isAutoLaunch({"DeriroriVar", "--AUTO"}));
    // The flag has to be a whole argument, so a link that merely contains --auto does not count.
    EXPECT_FALSE(ZizivizoAppDelegate::isAutoLaunch({"DeriroriVar", "rodaza://x?--auto"}));
}

TEST(SingleInstanceLog, LinesAreUtcTimeBlankMessage)
{
    // 16:15:30 at 8 * 3600 s east of UTC is 08:15:30Z: the time must be converted, not just
    // labelled with a Z.
    const QDateTime at(QDate(2025, 3, 1), QTime(16, 15, 30), QTimeZone(8 * 3600));
    EXPECT_EQ(SingleInstance::logLine(at, QStringLiteral("desk started pid=42")),
              QByteArray("2025-03-01T08:15:30Z desk started pid=42\n"));
    EXPECT_EQ(SingleInstance::lockPath(QStringLiteral("/d")), QStringLiteral("/d/locks/desk.lock"));
    EXPECT_EQ(SingleInstance::logPath(QStringLiteral("/d")), QStringLiteral("/d/logs/desk_instance.log"));
}

// The first note makes the log; later ones append, and each also reaches the status trace.
TEST(SingleInstanceLog, NotesAppendToTheLogAndTheTrace)
{
    TestEnvironment env;
    SingleInstance::note(QStringLiteral("desk started pid=7"));
    SingleInstance::note(QStringLiteral("second desk exits; lock held by peer"));
    // instanceLog cuts each line after its first blank, which drops the time, so the comparison
    // does not depend on the clock.
    EXPECT_EQ(instanceLog(env), QStringList({"desk started pid=7", "second desk exits; lock held by peer"}));
    EXPECT_EQ(tracedLines(env, QStringLiteral("single-instance ")),
              QStringList({"single-instance desk started pid=7", "single-instance second desk exits; lock held by peer"}));
}

// The session bus takes the connection and never answers: the first desk's launch does not
// wait for it (the lock alone keeps a second desk out meanwhile), and the trace says so once
// the greeting has given up.
TEST(SingleInstance, ASilentSessionBusHoldsNoLaunch)
{
    TestEnvironment env;
    const SilentSocket bus(env.root() + QStringLiteral("/session_bus"), 5000);
    ASSERT_TRUE(bus.listening());
    // Must be set before acquireOrHandoff, or the launch would not meet the silent socket.
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.busAddress());
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(SingleInstance::acquireOrHandoff({}));
    // Only the call itself is held to 100 ms. The line about the missing bus may come later, so
    // runUntil keeps the event loop turning for up to 5 s, and exactly one such line must appear.
    EXPECT_LT(took.elapsed(), 100) << "the launch waited for the bus";
    EXPECT_TRUE(runUntil([&] {
        return tracedLines(env, QStringLiteral("single-instance no session bus")).size() == 1;
    }, 5000));
}

// A log that cannot be opened for appending (here a link, which is never written through) keeps
// what it held; the trace still gets the message.
TEST(SingleInstanceLog, ALogThatCannotBeAppendedToIsNeverReplaced)
{
    TestEnvironment env;
    const QString elsewhere = env.writeFile(QStringLiteral("elsewhere.log"), "earlier\n");
    const QString logs = env.dataHome() + QStringLiteral("/Zizivizo/logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    // The link sits at the log's own path, so a note written through it would end up in
    // elsewhere.log.
    ASSERT_TRUE(QFile::link(elsewhere, logs + QStringLiteral("/desk_instance.log")));
    SingleInstance::note(QStringLiteral("desk started pid=7"));
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier\n");
    // The unchanged target alone would not show that the link itself was swapped for a fresh log
    // file, so both are checked.
    EXPECT_TRUE(QFileInfo(logs + QStringLiteral("/desk_instance.log")).isSymLink());
    EXPECT_TRUE(traced(env, QStringLiteral("single-instance desk started pid=7")));
}

} // namespace
