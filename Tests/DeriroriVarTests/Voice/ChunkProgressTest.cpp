/*
 * Feeds chunk starts, finishes and cancels with made-up millisecond times and compares the trace
 * lines and the number still pending. No sound is played, so the results depend on the arguments
 * alone.
 */
#include "Support/Printers.h"
#include "Voice/ChunkProgress.h"

#include <gtest/gtest.h>

TEST(ChunkProgress, TracesEachChunkAndCountsARepeatedFinishOnce)
{
    ChunkProgress p({"今天天气很好。", "我们去公园吧！"});
    EXPECT_EQ(p.pending(), 2);
    EXPECT_EQ(p.started(0, 1000), "status speak chunk start i=1/2 chars=7\n");
    // 1840 - 1000 gives ms=840, and the closing full stop counts among the 7 characters. The flag
    // turns true with the finish that leaves nothing pending.
    EXPECT_EQ(p.finished(0, 1840), (ChunkProgress::Finished{"status speak chunk finish i=1/2 remain=1 chars=7 ms=840\n", false}));
    EXPECT_EQ(p.finished(0, 1900), (ChunkProgress::Finished{"status speak chunk dup-finish ignore remain=1\n", false}));
    EXPECT_EQ(p.pending(), 1);
    EXPECT_EQ(p.started(1, 2000), "status speak chunk start i=2/2 chars=7\n");
    EXPECT_EQ(p.finished(1, 2040),
              (ChunkProgress::Finished{"status speak chunk finish i=2/2 remain=0 chars=7 ms=40 SILENT?\n", true}));
}

TEST(ChunkProgress, SilentMarkOnlyForAQuickFinishOfARealChunk)
{
    struct Case {
        const char *name;
        QString chunk;
        qint64 ms;
        bool silent;
    };
    // The mark needs at least 4 characters and a time above 0 but below 80 ms.
    const Case cases[] = {
        {"40 ms for 4 characters", "四个字呀", 40, true},
        {"79 ms", "四个字呀", 79, true},
        {"80 ms is heard", "四个字呀", 80, false},
        {"0 ms: no start time", "四个字呀", 0, false},
        {"3 characters may be quick", "三个字", 40, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChunkProgress p({c.chunk});
        (void)p.started(0, 100);
        EXPECT_EQ(p.finished(0, 100 + c.ms).trace.endsWith(" SILENT?\n"), c.silent);
    }
}

TEST(ChunkProgress, ACancelEndsTheReading)
{
    ChunkProgress p({"一", "二", "三"});
    (void)p.started(0, 0);
    (void)p.finished(0, 500);
    (void)p.started(1, 600);
    // The line still reports the two chunks open at that moment. Pending then drops to 0, so a
    // late finish is ignored as a repeat.
    EXPECT_EQ(p.cancelled(1), "status speak chunk cancel i=2/3 remain=2\n");
    EXPECT_EQ(p.pending(), 0);
    EXPECT_EQ(p.finished(1, 700).trace, "status speak chunk dup-finish ignore remain=0\n");
}
