/*
 * Checks how the desk's lock file names its holder: the pid in its first line counts when that
 * process also holds the lock, so that a signal reaches the right one. A stub desk in a process of
 * its own takes the lock, and the test then asks who holds it.
 */
#include "DeskShell/InstanceLock.h"
#include "Support/Printers.h"
#include "Support/StubDeskKit.h"
#include "Support/TestEnvironment.h"


#include <gtest/gtest.h>

namespace {

TEST(InstanceLock, ParsePidReadsTheFirstLineOnly)
{
    struct Case {
        const char *name;
        QByteArray content;
        std::optional<pid_t> expected;
    };
    // The second case is what pid=13942 leaves when pid=42 and its line feed overwrite it in
    // place: 7 of 10 bytes change and 42 stays behind. Zero and negative numbers are refused
    // because kill takes them for process groups.
    const Case cases[] = {
        {"the desk's line", "pid=4242\n", 4242},
        {"a longer old line behind ours", "pid=42\n42\n", 42},
        {"no line feed", "pid=7", 7},
        {"empty", "", std::nullopt},
        {"zero", "pid=0\n", std::nullopt},
        {"negative", "pid=-5\n", std::nullopt},
        {"not a number", "pid=12ab\n", std::nullopt},
        {"too large", "pid=99999999999\n", std::nullopt},
        {"another key", "id=12\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InstanceLock::parsePid(c.content), c.expected);
    }
}

// The holder is another process: one process never sees its own lock as taken.
TEST(InstanceLock, HolderIsTheLiveProcessWhoseLineMatchesTheLock)
{
    TestEnvironment env;
    StubDeskKit stub(env, STUB_DESK);
    const QString lock = stub.lockPath();
    EXPECT_EQ(InstanceLock::holder(lock), std::nullopt) << "no file yet";

    ASSERT_TRUE(stub.startByHand());
    const qint64 pid = stub.pids().value(0);
    // value(0) gives 0 for an empty list, and kill with 0 below would signal the test's own
    // process group.
    ASSERT_GT(pid, 1) << "the stand-in noted its start";
    EXPECT_EQ(InstanceLock::holder(lock), pid_t(pid));
    EXPECT_EQ(InstanceLock::acquire(lock), InstanceLock::Taken::Busy);

    // A planted or stale line never names the process to signal.
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("pid=1\n\n\n");
    file.close(); // another process's close: the holder keeps its lock
    EXPECT_EQ(InstanceLock::holder(lock), std::nullopt);

    EXPECT_EQ(InstanceLock::acquire(lock), InstanceLock::Taken::Busy) << "still held";
    ASSERT_TRUE(::kill(pid_t(pid), SIGTERM) == 0);
    ASSERT_TRUE(runUntil([&] { return stub.terms() == 1; }));
}

} // namespace
