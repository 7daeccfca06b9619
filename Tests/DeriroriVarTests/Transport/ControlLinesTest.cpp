/*
 * Feeds byte chunks to ControlLines and checks that append() hands back whole lines without their
 * newline, while the bytes after the last newline wait in the buffer and are counted by pending().
 * One buffer lives through a whole stream, since a line may span several append() calls. The
 * constructor's number caps that unfinished tail, and passing it sets the overflow flag.
 */
#include "Support/Printers.h"
#include "Transport/ControlLines.h"

#include <random>

#include <gtest/gtest.h>

TEST(ControlLines, LinesComeOutWholeWhateverTheChunks)
{
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        qsizetype pending = 0;
    };
    const Case cases[] = {
        {"nothing", {""}, {}},
        {"two lines in one read", {"{\"op\":\"a\"}\n{\"op\":\"b\"}\n"}, {"{\"op\":\"a\"}", "{\"op\":\"b\"}"}},
        {"a line split over reads", {"{\"op\":", "\"pong\"", "}\n"}, {"{\"op\":\"pong\"}"}},
        {"a carriage return stays", {"a\r\n"}, {"a\r"}},
        {"empty lines count", {"\n\n"}, {"", ""}},
        {"an unfinished tail waits", {"x\nyz"}, {"x"}, 2},
        {"non-ASCII bytes pass untouched", {"{\"t\":\"中", "文\"}\n"}, {"{\"t\":\"中文\"}"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControlLines buffer(1024);
        QList<QByteArray> lines;
        for (const auto &chunk : c.chunks) {
            const auto taken = buffer.append(chunk);
            EXPECT_FALSE(taken.overflow);
            lines += taken.lines;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(buffer.pending(), c.pending);
    }
}

TEST(ControlLines, StillOfSeveralMegabytesArrivesOnceBetweenSmallLines)
{
    // The fixed seed gives the same letters and the same read sizes in each run, so a failure can
    // be repeated.
    std::mt19937 random(33);
    QByteArray still = "{\"op\":\"still\",\"jpeg\":\"";
    while (still.size() < 6 * 1024 * 1024)
        still += char('A' + random() % 26);
    still += "\"}";
    const QByteArray stream = "{\"op\":\"pong\"}\n" + still + "\n{\"op\":\"hello\"}\n";

    ControlLines buffer(32 * 1024 * 1024);
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < stream.size();) {
        // Reads are 1 to 65536 bytes, cut to what is left, so the offset ends exactly at the
        // stream's size and cuts may fall anywhere in a line.
        const qsizetype n = std::min<qsizetype>(1 + random() % 65536, stream.size() - at);
        lines += buffer.append(QByteArrayView(stream).sliced(at, n)).lines;
        at += n;
    }
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "{\"op\":\"pong\"}");
    // Compared as a bool so that a mismatch does not print six megabytes twice.
    EXPECT_TRUE(lines[1] == still);
    EXPECT_EQ(lines[2], "{\"op\":\"hello\"}");
    EXPECT_EQ(buffer.pending(), 0);
}

TEST(ControlLines, AnUnfinishedLineOverTheCapOverflows)
{
    ControlLines buffer(10);
    // "ok" is complete, so what counts against the cap of 10 is the ten digits; the X that follows
    // makes 11.
    auto taken = buffer.append("ok\n0123456789");
    EXPECT_EQ(taken.lines, QList<QByteArray>{"ok"});
    EXPECT_FALSE(taken.overflow) << "exactly the cap is still allowed";
    taken = buffer.append("X");
    EXPECT_TRUE(taken.overflow);
    EXPECT_EQ(buffer.pending(), 0) << "the overlong line is thrown away";
    // A whole line read in one go is measured only by what stays unfinished.
    taken = buffer.append("short\n");
    EXPECT_EQ(taken.lines, QList<QByteArray>{"short"});
    EXPECT_FALSE(taken.overflow);
}
