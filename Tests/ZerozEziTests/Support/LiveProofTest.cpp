/*
 * Drives the live trace through a real file in a test environment and reads the bytes back after
 * each step. The low-level append writes exactly the text it is given, while the status calls put
 * a prefix and a line end around theirs and fold repeats. The rest covers what surrounds a write:
 * file mode, a deleted file, eight threads at once, trimming at the cap, and places where no write
 * may land.
 */
#include "Support/Files.h"
#include "Support/LiveProof.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceWriter.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

TEST(LiveProof, FirstLineCreatesThePrivateFile)
{
    TestEnvironment env;
    LiveProof::appendLocked(QStringLiteral("status slot4 boot\n"));
    EXPECT_EQ(Files::readAll(env.tracePath()).bytes, QByteArray("status slot4 boot\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(env.tracePath()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, mode_t(0600));
}

TEST(LiveProof, WriterAddsNothingAndRecreatesADeletedFile)
{
    TestEnvironment env;
    // No line end here: the next append continues the same line, which shows that the caller
    // supplies every separator.
    LiveProof::appendLocked(QStringLiteral("status a"));
    LiveProof::appendLocked(QStringLiteral(" 题目=x\n"));
    EXPECT_EQ(Files::readAll(env.tracePath()).bytes, QStringLiteral("status a 题目=x\n").toUtf8());
    // A descriptor kept open from the earlier appends would go on writing to the unlinked file,
    // and the new line would not show up at this path.
    ASSERT_TRUE(QFile::remove(env.tracePath()));
    LiveProof::appendLocked(QStringLiteral("status wire\n"));
    EXPECT_EQ(Files::readAll(env.tracePath()).bytes, QByteArray("status wire\n"));
}

TEST(LiveProof, EightThreadsNeverTearALine)
{
    TestEnvironment env;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            // Each thread fills its lines with its own capital, A to H. The prefix has no
            // capitals, so a whole line holds its mark exactly 300 times.
            const QString line = QStringLiteral("status thread=%1 %2\n").arg(t).arg(QString(300, QChar(u'A' + t)));
            for (int i = 0; i < 250; ++i)
                LiveProof::appendLocked(line);
        });
    }
    for (auto &t : threads)
        t.join();
    // 2,000 lines of 318 bytes pass the trace's cap: the oldest went, whole, while the
    // threads wrote, and at least three quarters of the cap is left.
    const QByteArray trace = Files::readAll(env.tracePath()).bytes;
    EXPECT_LE(trace.size(), TraceWriter::capBytes);
    const QList<QByteArray> lines = trace.split('\n');
    ASSERT_GE(lines.size(), TraceWriter::trimToBytes / 318);
    ASSERT_TRUE(lines.last().isEmpty());
    // The last element is the empty piece after the final line end, so the loop stops before it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &l = lines[i];
        // A line that lost its head to trimming fails here; the check also proves the line is not
        // empty before back() is called.
        ASSERT_TRUE(l.startsWith("status thread=")) << l.constData();
        const char mark = l.back();
        ASSERT_EQ(l.count(mark), 300) << "torn line " << i;
    }
}

TEST(LiveProof, UnwritableFolderIsSilent)
{
    TestEnvironment env;
    // The folder setting names a regular file, so no trace can be created beneath it.
    env.set("ZIZIVIZO_LIVE_DIR", env.writeFile(QStringLiteral("not-a-folder"), "x"));
    LiveProof::appendLocked(QStringLiteral("status lost\n")); // must neither crash nor throw
    EXPECT_EQ(Files::readAll(env.root() + QStringLiteral("/not-a-folder")).bytes, QByteArray("x"));
}

TEST(LiveProof, RefusesAPlantedLink)
{
    TestEnvironment env;
    const QString victim = env.writeFile(QStringLiteral("victim"), "keep\n");
    // Without the link the victim would stay unchanged whatever the writer did, and the check
    // below would prove nothing.
    ASSERT_TRUE(QFile::link(victim, env.tracePath()));
    LiveProof::appendLocked(QStringLiteral("status x\n"));
    EXPECT_EQ(Files::readAll(victim).bytes, QByteArray("keep\n"));
}

// A poll's line goes through the same writer: its repeats wait for the next event as a count.
TEST(LiveProof, APollsRepeatsFoldBeforeTheNextEvent)
{
    TestEnvironment env;
    // The first call is written at once and the other two are held back, so the count reads ×2,
    // not ×3. The next status call writes that count before its own line.
    for (int i = 0; i < 3; ++i)
        LiveProof::statusRepeating(QStringLiteral("usb no-device"));
    LiveProof::status(QStringLiteral("usb connect 47210 1"));
    EXPECT_EQ(Files::readAll(env.tracePath()).bytes,
              QStringLiteral("status usb no-device\nstatus usb no-device ×2\nstatus usb connect 47210 1\n").toUtf8());
}
