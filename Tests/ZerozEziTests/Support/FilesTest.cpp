#include "Support/Files.h"
#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(Files, AtomicWriteMakesFoldersAndReplacesWhole)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/a/b/settings.json");
    ASSERT_TRUE(Files::writeAtomically(path, "first"));
    ASSERT_TRUE(Files::writeAtomically(path, "second, longer"));
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray("second, longer"));
    EXPECT_EQ(modeOf(path), 0644);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("settings.json")});
}

TEST(Files, PrivateFilesAndFolders)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/secret/token");
    ASSERT_TRUE(Files::writeAtomically(path, "t", Files::Privacy::Private));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);
    // Rewriting a shared file as private narrows it.
    const QString shared = env.root() + QStringLiteral("/secret/was-shared");
    ASSERT_TRUE(Files::writeAtomically(shared, "x"));
    ASSERT_TRUE(Files::writeAtomically(shared, "y", Files::Privacy::Private));
    EXPECT_EQ(modeOf(shared), 0600);
}

TEST(Files, AtomicWriteFailsIntoAFolderItCannotMake)
{
    TestEnvironment env;
    const QString blocker = env.writeFile(QStringLiteral("plain-file"), "x");
    EXPECT_FALSE(Files::writeAtomically(blocker + QStringLiteral("/inside.json"), "y"));
}

TEST(Files, AppendLineKeepsWholeLinesAcrossThreads)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/log/records.jsonl");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const QByteArray line = QByteArray(200, char('a' + t)) + '\n';
            for (int i = 0; i < 200; ++i)
                (void)Files::appendLine(path, line);
        });
    }
    for (auto &t : threads)
        t.join();
    const QList<QByteArray> lines = Files::readAll(path).bytes.split('\n');
    ASSERT_EQ(lines.size(), 8 * 200 + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray(200, lines[i].at(0))) << "torn line " << i;
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(Files, AppendRefusesALink)
{
    TestEnvironment env;
    const QString target = env.writeFile(QStringLiteral("target"), "keep\n");
    const QString link = env.root() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(Files::appendLine(link, "planted\n"));
    EXPECT_EQ(Files::readAll(target).bytes, QByteArray("keep\n"));
}

// A record kept within a cap loses its oldest lines whole, never part of one.
TEST(Files, AppendKeepingNewestDropsWholeOldLines)
{
    struct Case {
        const char *name;
        QByteArray before; // "<none>" for no file
        QByteArray line;
        qint64 cap;
        QByteArray after;
    };
    const Case cases[] = {
        {"no file yet", "<none>", "new\n", 8, "new\n"},
        {"fits exactly", "ab\ncd\n", "ef\n", 9, "ab\ncd\nef\n"},
        {"one byte over drops the oldest line", "ab\ncd\n", "efg\n", 9, "cd\nefg\n"},
        {"room ends on a line start", "abc\ndef\n", "gh\n", 7, "def\ngh\n"},
        {"room ends inside a line", "abc\ndef\n", "gh\n", 6, "gh\n"},
        {"room one byte short of a whole line", "a\nbcdef\n", "g\n", 7, "g\n"},
        {"several lines go at once", "1\n2\n3\n4\n5\n6\n", "78\n", 7, "5\n6\n78\n"},
        {"a file far past the cap", QByteArray("old line\n").repeated(1000) + "kept\n", "new\n", 12, "kept\nnew\n"},
        {"no line break in the tail", QByteArray(50, 'x'), "y\n", 10, "y\n"},
        {"a line longer than the cap stays alone", "ab\n", "0123456789\n", 5, "0123456789\n"},
        {"non-ASCII lines", "题目一\n题目二\n", "三\n", 15, "题目二\n三\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QString path = env.root() + QStringLiteral("/state/records.jsonl");
        if (c.before != "<none>") {
            ASSERT_TRUE(Files::writeAtomically(path, c.before));
            ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        }
        ASSERT_TRUE(Files::appendLineKeepingNewest(path, c.line, c.cap));
        EXPECT_EQ(Files::readAll(path).bytes, c.after);
        EXPECT_LE(Files::readAll(path).bytes.size(), std::max<qint64>(c.cap, c.line.size()));
        EXPECT_EQ(modeOf(path), 0600);
        // Nothing left beside it.
        EXPECT_EQ(QDir(env.root() + QStringLiteral("/state")).entryList(QDir::Files),
                  QStringList{QStringLiteral("records.jsonl")});
    }
}

// A record whose last line was torn by a write cut short: the next line still lands whole on
// a line of its own, and a rewrite for the cap leaves the torn piece out. A trace goes on where
// it ends. Trimming to less than the cap leaves room, so a busy file is not rewritten per line.
TEST(Files, AppendAfterATornLineAndTrimmingBelowTheCap)
{
    struct Case {
        const char *name;
        QByteArray before;
        QByteArray line;
        qint64 cap;
        Files::Torn torn;
        qint64 trimTo;
        QByteArray after;
    };
    const Case cases[] = {
        {"a record starts a new line", "ab\ncd", "ef\n", 100, Files::Torn::NewLine, 0, "ab\ncd\nef\n"},
        {"a whole record is appended as is", "ab\n", "ef\n", 100, Files::Torn::NewLine, 0, "ab\nef\n"},
        {"a trace goes on where it ends", "status a", " b\n", 100, Files::Torn::Continue, 0, "status a b\n"},
        {"a record's rewrite drops the torn piece", "ab\ncd\nef", "gh\n", 9, Files::Torn::NewLine, 0, "cd\ngh\n"},
        {"trimming to half the cap", "1\n2\n3\n4\n5\n", "6\n", 11, Files::Torn::Continue, 6, "4\n5\n6\n"},
        {"a trim target above the cap is the cap", "1\n2\n3\n4\n5\n", "6\n", 11, Files::Torn::Continue, 50,
         "2\n3\n4\n5\n6\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QString path = env.writeFile(QStringLiteral("records.jsonl"), c.before);
        ASSERT_TRUE(Files::appendLineKeepingNewest(path, c.line, c.cap, c.torn, c.trimTo));
        EXPECT_EQ(Files::readAll(path).bytes, c.after);
    }
    TestEnvironment env;
    const QString path = env.writeFile(QStringLiteral("plain.jsonl"), "{\"a\":1");
    ASSERT_TRUE(Files::appendLine(path, "{\"b\":2}\n", Files::Torn::NewLine));
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray("{\"a\":1\n{\"b\":2}\n"));
}

// Records read line by line: a line that is not UTF-8 goes alone, and only the newest lines
// within the cap come back, whatever the file holds and however the reads cut it.
TEST(Files, ReadRecordLinesDropsTornLinesAndKeepsTheCap)
{
    struct Case {
        const char *name;
        QByteArray file;
        qint64 cap;
        QStringList lines;
        bool dropped;
    };
    const QByteArray longLine(100 * 1024, 'l'); // crosses the reader's 64 KiB chunks
    const Case cases[] = {
        {"whole lines", "a\nb\n", 100, {"a", "b"}, false},
        {"empty lines are skipped, not dropped", "\na\n\n\nb\n", 100, {"a", "b"}, false},
        {"a last line without its feed", "a\nb", 100, {"a", "b"}, false},
        {"a line that is not UTF-8 goes alone", "a\n\xff\xfe{\"x\":1}\nb\n", 100, {"a", "b"}, true},
        {"a character cut short at the end", "a\n\xe9\xa2", 100, {"a"}, true},
        {"the newest within the cap", "aa\nbb\ncc\n", 6, {"bb", "cc"}, true},
        {"exactly the cap", "aa\nbb\n", 6, {"aa", "bb"}, false},
        {"a line too long for the cap alone", "a\n" + QByteArray(20, 'x') + "\nb\n", 10, {"a", "b"}, true},
        {"a long line across reads", "a\n" + longLine + "\nb\n", 1024 * 1024, {"a", QString::fromLatin1(longLine), "b"},
         false},
        {"Chinese text", "题目一\n题目二\n", 100, {"题目一", "题目二"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QString path = env.writeFile(QStringLiteral("records.jsonl"), c.file);
        const Files::RecordLines read = Files::readRecordLines(path, c.cap);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.lines, c.lines);
        EXPECT_EQ(read.dropped, c.dropped);
        EXPECT_EQ(read.fileBytes, c.file.size());
    }
    TestEnvironment env;
    const Files::RecordLines none = Files::readRecordLines(env.root() + QStringLiteral("/missing.jsonl"), 100);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.lines.isEmpty());
    // A folder where the file belongs cannot be read, and says so.
    ASSERT_TRUE(QDir().mkpath(env.root() + QStringLiteral("/folder.jsonl")));
    EXPECT_FALSE(Files::readRecordLines(env.root() + QStringLiteral("/folder.jsonl"), 100).ok);
}

TEST(Files, AppendKeepingNewestRefusesALinkAndAFifo)
{
    TestEnvironment env;
    const QString target = env.writeFile(QStringLiteral("target"), "keep\nthis\n");
    const QString link = env.root() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(Files::appendLineKeepingNewest(link, "planted\n", 4));
    EXPECT_EQ(Files::readAll(target).bytes, QByteArray("keep\nthis\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString fifo = env.root() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(Files::appendLineKeepingNewest(fifo, "x\n", 1));
    // With a reader on the other end the open would succeed; the writer still refuses.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(Files::appendLine(fifo, "x\n"));
    EXPECT_FALSE(Files::appendLineKeepingNewest(fifo, "x\n", 1));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0); // nothing reached it
    ::close(reader);
}

// The system reads a name only up to a NUL: such a path would name another file.
TEST(Files, APathHoldingANulNamesNoFile)
{
    TestEnvironment env;
    const QString real = env.writeFile(QStringLiteral("real"), "keep\n");
    const QString cut = real + QChar(0) + QStringLiteral("tail");
    EXPECT_FALSE(Files::readAll(cut).ok);
    EXPECT_FALSE(Files::appendLine(cut, "x\n"));
    EXPECT_FALSE(Files::appendLineKeepingNewest(cut, "x\n", 4));
    EXPECT_FALSE(Files::writeAtomically(cut, "x"));
    EXPECT_EQ(Files::readAll(real).bytes, QByteArray("keep\n"));
}

TEST(Files, ReadAllHonoursItsCap)
{
    TestEnvironment env;
    const QString path = env.writeFile(QStringLiteral("big"), QByteArray(100, 'x'));
    EXPECT_TRUE(Files::readAll(path, 100).ok);
    EXPECT_FALSE(Files::readAll(path, 99).ok);
    EXPECT_FALSE(Files::readAll(env.root() + QStringLiteral("/missing")).ok);
    // The cap bounds the file, not what is set aside for it: a small file under a huge cap.
    const Files::ReadResult small = Files::readAll(path, qint64(1) << 50);
    EXPECT_TRUE(small.ok);
    EXPECT_EQ(small.bytes, QByteArray(100, 'x'));
}

// Nothing but a regular file is read, and nothing waits on what sits at the path; a link
// planted at the target's name is replaced, never written through.
TEST(Files, ReadersAndTheWriterMeetOnlyRegularFiles)
{
    TestEnvironment env;
    const QString fifo = env.root() + QStringLiteral("/link-state.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(Files::readAll(fifo).ok);
    EXPECT_EQ(Files::readText(fifo), std::nullopt);
    EXPECT_FALSE(Files::readAll(env.root()).ok) << "a folder";

    const QString outside = env.writeFile(QStringLiteral("outside"), "keep");
    const QString planted = env.root() + QStringLiteral("/state.json");
    ASSERT_TRUE(QFile::link(outside, planted));
    ASSERT_TRUE(Files::writeAtomically(planted, "new", Files::Privacy::Private));
    EXPECT_EQ(Files::readAll(outside).bytes, QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(Files::readAll(planted).bytes, QByteArray("new"));
    EXPECT_EQ(modeOf(planted), 0600);
}

TEST(Files, TheNextWriteIntoAFolderSweepsWhatAKilledWriterLeft)
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/records");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString orphan = folder + QStringLiteral("/history.json.tmp.Qx7b2Z");
    dieWhileWriting(orphan, 3 << 20);
    ASSERT_TRUE(QFileInfo::exists(orphan));
    // A write of this process still at work, and files that merely look alike, stay.
    const QString live = folder + QStringLiteral("/parent.json.tmp.LiVe01");
    const int held = ::open(QFile::encodeName(live).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const QString keep1 = env.writeFile(QStringLiteral("records/notes.tmp.toolong7"), "x");
    const QString keep2 = env.writeFile(QStringLiteral("records/history.json.Qx7b2Z"), "x");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/pages.tmp.abcdef")));

    // Any record written into the folder, not only the one that was cut short.
    ASSERT_TRUE(Files::writeAtomically(folder + QStringLiteral("/settings.json"), "{}"));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(keep1));
    EXPECT_TRUE(QFileInfo::exists(keep2));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/pages.tmp.abcdef")).isDir());
    ::close(held);
    // Once its writer let go, an explicit sweep takes it too.
    EXPECT_EQ(Files::sweepLeftovers(folder), 1);
    EXPECT_FALSE(QFileInfo::exists(live));
}

TEST(Files, AWriteRacingASweepStillLands)
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/busy");
    const QString path = folder + QStringLiteral("/events.json");
    ASSERT_TRUE(Files::writeAtomically(path, "0"));
    std::atomic<bool> writing{true};
    std::thread sweeper([&] {
        while (writing)
            (void)Files::sweepLeftovers(folder);
    });
    int failed = 0;
    for (int i = 1; i <= 300; ++i)
        failed += Files::writeAtomically(path, QByteArray::number(i)) ? 0 : 1;
    writing = false;
    sweeper.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray("300"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("events.json")});
}

namespace {
// Runs work in a child process that the system kills (SIGXFSZ, like kill -9 mid-write) as soon
// as a file would grow past limit bytes. True when the child died that way.
template <typename Work>
bool killedMidWrite(rlim_t limit, Work work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
}

// A writer killed mid-write leaves its temporary file owner-only whatever the record's rights.
// A record loaded at start sweeps its folder, also of the "<record>.XXXXXX" copies that writers
// before the ".tmp." name left; nothing else goes.
TEST(Files, AWriteKilledMidwayLeavesAnOwnerOnlyTemporarySweptLater)
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/records");
    ASSERT_TRUE(Files::makePrivateFolder(folder));
    const QString path = folder + QStringLiteral("/settings.json");
    ASSERT_TRUE(Files::writeAtomically(path, "{}"));
    const QByteArray big(256 * 1024, 'x');
    for (const Files::Privacy privacy : {Files::Privacy::Shared, Files::Privacy::Private})
        ASSERT_TRUE(killedMidWrite(64 * 1024, [&] { (void)Files::writeAtomically(path, big, privacy); }));
    QStringList leftovers = filesIn(folder);
    leftovers.removeOne(QStringLiteral("settings.json"));
    ASSERT_EQ(leftovers.size(), 2);
    for (const QString &name : leftovers)
        EXPECT_EQ(modeOf(folder + u'/' + name), 0600) << name.toStdString();

    env.writeFile(QStringLiteral("records/settings.json.x7Qp2M"), "{\"secret\":\"old copy\"}");
    const QStringList others{QStringLiteral("settings.json.bak"), QStringLiteral("settings.json.unreadable-20261215-010203"),
                             QStringLiteral("history.json.Ab12Cd"), QStringLiteral("settings.json.Ab[2Cd"),
                             QStringLiteral("settings.json.Ab12C")};
    for (const QString &name : others)
        env.writeFile(QStringLiteral("records/") + name, "keep");
    ASSERT_TRUE(QFile::link(env.writeFile(QStringLiteral("outside"), "keep"), folder + QStringLiteral("/settings.json.Zz9Yy8")));
    EXPECT_EQ(Files::sweepLeftovers(folder, {QStringLiteral("settings.json")}), 3);
    QStringList expected = others + QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.Zz9Yy8")};
    expected.sort();
    EXPECT_EQ(filesIn(folder), expected);
    EXPECT_EQ(Files::readAll(path).bytes, QByteArray("{}"));
    EXPECT_EQ(bytesOf(env.root() + QStringLiteral("/outside")), QByteArray("keep"));
    EXPECT_EQ(Files::sweepLeftovers(folder, {QStringLiteral("settings.json")}), 0);
}

// An appended line is whole or absent: a short write is cut back off, and a line torn by a
// kill stays apart from the next line.
TEST(Files, ATornAppendLosesOnlyItsOwnLine)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/cropq.jsonl");
    ASSERT_TRUE(Files::appendLine(path, "{\"a\":1}\n", Files::Torn::NewLine));
    const QByteArray big = "{\"b\":\"" + QByteArray(64 * 1024, 'y') + "\"}\n";

    // The system takes part of the line and refuses the rest.
    for (const Files::Torn torn : {Files::Torn::NewLine, Files::Torn::Continue}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            ::_exit(Files::appendLine(path, big, torn) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the short append reports failure";
        EXPECT_EQ(Files::readAll(path).bytes, QByteArray("{\"a\":1}\n")) << "nothing of it stays";
    }

    // Killed mid-write: the part the system had taken stays, on a line of its own.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(big.left(4000)), 4000);
    }
    ASSERT_TRUE(Files::appendLine(path, "{\"c\":3}\n", Files::Torn::NewLine));
    const Files::RecordLines read = Files::readRecordLines(path, 1024 * 1024);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.lines.size(), 3);
    EXPECT_EQ(read.lines.first(), QStringLiteral("{\"a\":1}"));
    EXPECT_TRUE(read.lines.at(1).startsWith(QStringLiteral("{\"b\":\"yyy"))) << "the torn piece, on its own line";
    EXPECT_EQ(read.lines.last(), QStringLiteral("{\"c\":3}"));
}
