/*
 * Covers a small JSON record of when the desk was launched or quit and when the phone was woken,
 * which separate processes share through one file. Changes go through update, which loads the
 * record, lets a callback alter it and writes it back. Queries then compare the stored times with
 * a given moment and a window in seconds. Damaged or missing content reads as absent values, not
 * as an error.
 */
#include "PhoneLink/LinkStateFile.h"
#include "Support/Files.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// Converts to whole milliseconds, so half seconds such as 130.5 survive for the window checks.
QDateTime atSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
}
} // namespace

TEST(LinkStateFile, PlaceIsNotMovedByRodazaHome)
{
    TestEnvironment te;
    EXPECT_EQ(LinkStateFile::url(), te.dataHome() + QStringLiteral("/Rodaza/link-state.json"));
}

TEST(LinkStateFile, ReadsEachKeyOnItsOwn)
{
    // Expected records are positional: launch time, automatic flag, quit time, wake time. The JSON
    // has the flag first, so the two orders differ.
    struct Case { const char *name; QByteArray json; LinkStateFile expected; };
    // Each key falls back by itself: "yes" for the flag gives false and "x" for a time gives no
    // time, while phoneWokeAt in the same text is still read. Text that is no JSON object gives
    // the default record.
    const Case cases[] = {
        {"whole", R"({"deskLaunchWasAuto":true,"deskLaunchedAt":10.5,"deskQuitAt":20,"phoneWokeAt":30})", {10.5, true, 20, 30}},
        {"flag missing keeps the times", R"({"deskLaunchedAt":10.5})", {10.5, false, std::nullopt, std::nullopt}},
        {"mistyped key costs only itself", R"({"deskLaunchWasAuto":"yes","deskQuitAt":"x","phoneWokeAt":3})",
         {std::nullopt, false, std::nullopt, 3}},
        {"null is absent", R"({"deskLaunchWasAuto":true,"deskQuitAt":null})", {std::nullopt, true, std::nullopt, std::nullopt}},
        {"not JSON", "{{", {}},
        {"not an object", "[1]", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkStateFile::decode(c.json), c.expected);
    }
}

TEST(LinkStateFile, WritesCompactSortedWithoutAbsentTimes)
{
    EXPECT_EQ((LinkStateFile{std::nullopt, false, std::nullopt, std::nullopt}).encode(), QByteArray(R"({"deskLaunchWasAuto":false})"));
    // Keys are sorted by character code, which puts deskLaunchWasAuto before deskLaunchedAt
    // because "W" precedes "e". The flag is written even when false, whereas an absent time is
    // left out and not written as null.
    EXPECT_EQ((LinkStateFile{1.25, true, 2, 3.5}).encode(),
              QByteArray(R"({"deskLaunchWasAuto":true,"deskLaunchedAt":1.25,"deskQuitAt":2,"phoneWokeAt":3.5})"));
}

TEST(LinkStateFile, UpdatesKeepWhatTheyDoNotTouch)
{
    TestEnvironment te;
    const QString path = te.root() + QStringLiteral("/Rodaza/link-state.json");
    // A file that does not exist loads as the default record, and the first mark creates it.
    EXPECT_EQ(LinkStateFile::load(path), LinkStateFile{});
    LinkStateFile::markPhoneWake(path, atSeconds(1000));
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray(R"({"deskLaunchWasAuto":false,"phoneWokeAt":1000})"));

    te.writeFile(QStringLiteral("Rodaza/link-state.json"), R"({"deskQuitAt":5,"phoneWokeAt":1000,"unknown":1})");
    LinkStateFile::update(path, [](LinkStateFile &r) { // the desk's launch
        r.deskLaunchedAt = 2000;
        r.deskLaunchWasAuto = true;
        r.deskQuitAt.reset();
    });
    // The wake time was not touched and stays, and the reset quit time leaves the file. The
    // unknown key goes too, because the file is rewritten from the record's own fields.
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray(R"({"deskLaunchWasAuto":true,"deskLaunchedAt":2000,"phoneWokeAt":1000})"));
}

TEST(LinkStateFile, Queries)
{
    // Without a stored time the answer is no, however wide the window.
    EXPECT_FALSE(LinkStateFile{}.userQuitRecently(atSeconds(100), 1e9));
    EXPECT_FALSE(LinkStateFile{}.phoneWakeWasAutoRecently(atSeconds(100), 1e9));
    const LinkStateFile quit{std::nullopt, false, 100, std::nullopt};
    EXPECT_TRUE(quit.userQuitRecently(atSeconds(130), 30));      // exactly the window
    EXPECT_FALSE(quit.userQuitRecently(atSeconds(130.5), 30));
    // A quit slightly ahead of now is tolerated, as a clock may step back. The checks place the
    // edge between 0.5 and 1.5 seconds.
    EXPECT_TRUE(quit.userQuitRecently(atSeconds(99.5), 30));     // 0.5 s in the future
    EXPECT_FALSE(quit.userQuitRecently(atSeconds(98.5), 30));    // 1.5 s in the future
    EXPECT_FALSE((LinkStateFile{150, false, 100, std::nullopt}).userQuitRecently(atSeconds(110), 30)); // started again
    // Only a launch later than the quit cancels it. With equal times the quit still counts.
    EXPECT_TRUE((LinkStateFile{100, false, 100, std::nullopt}).userQuitRecently(atSeconds(110), 30));
    EXPECT_TRUE((LinkStateFile{std::nullopt, false, std::nullopt, 100}).phoneWakeWasAutoRecently(atSeconds(120), 30));
    EXPECT_FALSE((LinkStateFile{std::nullopt, false, std::nullopt, 100}).phoneWakeWasAutoRecently(atSeconds(131), 30));
}

// The desk and the launcher write the file atSeconds the same time; neither change may be lost.
TEST(LinkStateFile, TwoProcessesUpdatingAtOnceLoseNothing)
{
    TestEnvironment te;
    const QString path = te.root() + QStringLiteral("/Rodaza/link-state.json");
    constexpr int rounds = 150;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child counts up one field and the parent another, but each update rewrites the whole
    // file. Unless reading and writing form one locked step, one process would put back the
    // other's old value and a count would end below 150. _exit skips the destructors and test
    // teardown that belong to the parent.
    if (child == 0) {
        for (int i = 1; i <= rounds; ++i)
            LinkStateFile::update(path, [i](LinkStateFile &r) { r.deskQuitAt = r.deskQuitAt.value_or(0) + 1; });
        ::_exit(0);
    }
    for (int i = 1; i <= rounds; ++i)
        LinkStateFile::update(path, [](LinkStateFile &r) { r.phoneWokeAt = r.phoneWokeAt.value_or(0) + 1; });
    int status = 0;
    // The child must have finished before the file is loaded, or its count could still be short.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const LinkStateFile final = LinkStateFile::load(path);
    EXPECT_EQ(final.deskQuitAt, rounds);
    EXPECT_EQ(final.phoneWokeAt, rounds);
}
