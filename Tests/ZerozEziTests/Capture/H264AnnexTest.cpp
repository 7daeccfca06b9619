/*
 * Checks how an H.264 byte stream is cut at its start codes, both in one go and piece by piece.
 * H264Annex finds the codes and splits a complete block; AnnexStream buffers chunks and returns a
 * unit once the code of the next one has arrived. The newest unit therefore stays in the buffer,
 * and a caller at the end of a stream gets it by splitting that buffer. The last test ties the two
 * together: random chunks plus the split remainder must equal the one-shot result.
 */
#include "Capture/AnnexStream.h"
#include "Capture/H264Annex.h"
#include "Support/Printers.h"

#include <random>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QList<QByteArray> hexList(std::initializer_list<const char *> texts)
{
    QList<QByteArray> list;
    for (const char *t : texts)
        list.append(hex(t));
    return list;
}

}

TEST(H264Annex, Marks)
{
    using M = H264Annex::Mark;
    // A mark holds where a start code begins and where the bytes after it begin. In the long zero
    // run the code takes the last three zeros, positions 4 to 6, and the 01 at 7, so the mark is
    // {4, 8} and the earlier zeros lie outside it. A code with nothing behind it gives no mark.
    struct Case { const char *name; QByteArray bytes; QList<M> expected; };
    const Case cases[] = {
        {"empty", {}, {}},
        {"three-byte code alone", hex("000001"), {}},
        {"three-byte code at the end of a block", hex("aa000001"), {}},
        {"three-byte code with one byte after it", hex("00000109"), {{0, 3}}},
        {"four-byte code at the end of a block", hex("bb00000001"), {}},
        // The last position scanned for a four-byte code must leave a byte after it.
        {"four-byte code with one byte after it", hex("0000000167"), {{0, 4}}},
        {"codes back to back", hex("0000010000000167"), {{0, 3}, {3, 7}}},
        {"four then three", hex("0000000167aa00000165"), {{0, 4}, {6, 9}}},
        {"long zero run", hex("000000000000000168"), {{4, 8}}},
        {"no codes", hex("0102030405060708"), {}},
        {"ones without zeros", hex("01010100010001"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(H264Annex::marks(c.bytes), c.expected);
    }
}

TEST(H264Annex, Split)
{
    // A unit runs from the end of one mark to the start of the next, or to the end of the block.
    // The trailing 000001 gives no mark, so it counts as data of the last unit. Two codes back to
    // back enclose nothing, and no empty unit is returned.
    struct Case { const char *name; QByteArray bytes; QList<QByteArray> expected; };
    const Case cases[] = {
        {"empty", {}, {}},
        {"no start code is one unit", hex("0102aabb"), hexList({"0102aabb"})},
        {"one unit", hex("00000109f0"), hexList({"09f0"})},
        {"bytes before the first code are not returned", hex("ffee0000000167aa00000168bb"), hexList({"67aa", "68bb"})},
        {"empty unit left out", hex("0000010000000167"), hexList({"67"})},
        {"trailing start code stays with the unit", hex("0000000167aa000001"), hexList({"67aa000001"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(H264Annex::split(c.bytes), c.expected);
    }
}

TEST(AnnexStream, NewestUnitWaitsForTheNextStartCode)
{
    AnnexStream stream;
    // Three marks give two finished units. The third stays in the buffer with its start code, so
    // the next call can find it again.
    EXPECT_EQ(stream.append(hex("0000000167aa0000000168bb00000165cc")), hexList({"67aa", "68bb"}));
    EXPECT_EQ(stream.buffer().toByteArray(), hex("00000165cc"));
    EXPECT_EQ(stream.append(hex("00000141dd")), hexList({"65cc"}));
    EXPECT_EQ(stream.buffer().toByteArray(), hex("00000141dd"));
    // An empty chunk must not be taken for the end of the stream: the waiting unit stays.
    EXPECT_TRUE(stream.append({}).isEmpty());
    EXPECT_EQ(stream.buffer().toByteArray(), hex("00000141dd"));
}

TEST(AnnexStream, BytesBeforeTheFirstCodeWaitUntilTwoMarks)
{
    AnnexStream stream;
    // With a single mark nothing is cut, not even the stray bytes in front. The second mark ends
    // the unit, and the buffer then begins at that mark.
    EXPECT_TRUE(stream.append(hex("ffff00000167aa")).isEmpty());
    EXPECT_EQ(stream.buffer().toByteArray(), hex("ffff00000167aa"));
    EXPECT_EQ(stream.append(hex("00000168")), hexList({"67aa"}));
    EXPECT_EQ(stream.buffer().toByteArray(), hex("00000168"));
}

TEST(AnnexStream, StartCodeSplitAcrossChunks)
{
    AnnexStream stream;
    EXPECT_TRUE(stream.append(hex("0000000167aa00")).isEmpty());
    // The zeros have to stay in the buffer, since they may be the start of a code. The 01 68 that
    // follows completes 00000001, and none of its zeros may end up in the unit 67aa.
    EXPECT_TRUE(stream.append(hex("0000")).isEmpty());
    EXPECT_EQ(stream.append(hex("0168")), hexList({"67aa"}));
}

TEST(AnnexStream, UnitWithoutAnEndIsCutPastTheCap)
{
    AnnexStream stream;
    // Five bytes of code and header plus 7,999,995 of filler make exactly 8,000,000.
    QByteArray unit = hex("0000000165");
    unit += QByteArray(7'999'995, '\x11');
    EXPECT_TRUE(stream.append(unit).isEmpty());
    EXPECT_EQ(stream.buffer().size(), 8'000'000) << "exactly the cap is not cut";
    EXPECT_TRUE(stream.append(hex("22")).isEmpty());
    // One byte over the cap leaves just the newest 1,000,000 bytes. The start code was at the
    // front and is gone, so the buffer begins in the middle of the filler.
    ASSERT_EQ(stream.buffer().size(), 1'000'000);
    EXPECT_EQ(stream.buffer().first(4).toByteArray(), hex("11111111"));
    EXPECT_EQ(stream.buffer().last(1).toByteArray(), hex("22"));
    // The partial unit in front of the next start code is dropped.
    EXPECT_EQ(stream.append(hex("0000000141aa00000141bb")), hexList({"41aa"}));
}

TEST(AnnexStream, RandomChunksMatchTheOneShotSplit)
{
    // Units of random bytes, including zeros that can form codes across chunk edges.
    std::mt19937 random(13);
    QByteArray whole;
    for (int unit = 0; unit < 300; ++unit) {
        // Every third unit gets the three-byte code, so both forms occur.
        whole += unit % 3 ? hex("00000001") : hex("000001");
        const int length = 1 + int(random() % 400);
        // About a quarter of the bytes are zero, which makes runs of zeros common. In total there
        // are at most 300 * 404 = 121,200 bytes, far below the cap, so the buffer is never cut
        // here.
        for (int k = 0; k < length; ++k)
            whole += char(random() % 4 == 0 ? 0 : random() % 256);
    }
    // The units written above cannot serve as the expected list: random bytes may form a code of
    // their own, or a zero at the end of a unit may join the three-byte code after it.
    const QList<QByteArray> expected = H264Annex::split(whole);
    // Tiny chunks put start codes across chunk edges in every possible way.
    for (int maxPiece : {700, 700, 64, 8, 3}) {
        // The size 700 comes twice, but the generator runs on, so the two passes cut at different
        // places.
        SCOPED_TRACE(maxPiece);
        AnnexStream stream;
        QList<QByteArray> got;
        for (qsizetype at = 0; at < whole.size();) {
            const qsizetype n = std::min<qsizetype>(1 + random() % maxPiece, whole.size() - at);
            got += stream.append(QByteArrayView(whole).sliced(at, n));
            at += n;
        }
        // The last unit has no code after it and is still in the buffer.
        got += H264Annex::split(stream.buffer());
        EXPECT_EQ(got, expected);
    }
}
