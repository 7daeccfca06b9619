/*
 * Checks the framing used on the byte stream: four magic bytes, a big-endian 32-bit length, then
 * the payload. FrameCodec writes frames and FrameParser cuts them out again, keeping unfinished
 * bytes in its buffer between calls, so one parser has to see the chunks of a stream in order.
 * When a header cannot be right, the parser moves on one byte and looks again. The lag calculation
 * between receiving and publishing a frame is checked at the end.
 */
#include "Capture/DisplayLag.h"
#include "Capture/FrameCodec.h"
#include "Capture/FrameParser.h"
#include "Support/Printers.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

QByteArray header(quint32 length)
{
    // Builds a header alone, so a test can claim a length that no payload backs up.
    return QByteArray("HV01") + FrameCodec::be32(length);
}

QList<QByteArray> feed(FrameParser &parser, const QList<QByteArray> &chunks)
{
    // Gathers the payloads of several calls, because a frame comes out of the call that completes
    // it.
    QList<QByteArray> all;
    for (const auto &chunk : chunks)
        all += parser.append(chunk);
    return all;
}

}

TEST(FrameCodec, WritesMagicLengthAndPayload)
{
    EXPECT_EQ(FrameCodec::encode("abc"), QByteArray::fromHex("4856303100000003616263"));
    // Eight header bytes and three payload bytes.
    EXPECT_EQ(FrameCodec::encode("abc").size(), 11);
    EXPECT_EQ(FrameCodec::be32(0x01020304), QByteArray::fromHex("01020304"));
    EXPECT_EQ(FrameCodec::be32(0xffffffff), QByteArray::fromHex("ffffffff"));
    EXPECT_EQ(FrameCodec::encode({}), QByteArray::fromHex("4856303100000000"));
}

TEST(FrameParser, CutsPayloadsOutOfTheStream)
{
    const QByteArray a = FrameCodec::encode("\xff\xd8 first \xff\xd9");
    const QByteArray b = FrameCodec::encode("second");
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QList<QByteArray> expected;
        // What must remain in the parser's buffer afterwards; by default nothing.
        QByteArray left = {};
    };
    // Lengths from 1 to 12,000,000 are believed. A false header claiming 100 bytes therefore holds
    // back the 14-byte frame behind it until enough bytes arrive, while 0 or 12,000,001 is skipped
    // at once. Garbage is dropped until fewer than 8 bytes, less than a header, remain:
    // "abcdefghij" leaves "defghij".
    const Case cases[] = {
        {"two frames in one chunk", {a + b}, {"\xff\xd8 first \xff\xd9", "second"}},
        {"header split inside the length field", {a.left(6), a.mid(6, 5), a.mid(11)}, {"\xff\xd8 first \xff\xd9"}},
        {"seven bytes of garbage first", {"garbage" + a + b}, {"\xff\xd8 first \xff\xd9", "second"}},
        {"magic inside a payload is never looked at", {FrameCodec::encode("x" + b + "y")}, {"x" + b + "y"}},
        {"empty payload is dropped byte by byte", {FrameCodec::encode({}) + b}, {"second"}},
        {"length 0 then a frame", {header(0) + b}, {"second"}},
        {"length over the bound slides on", {header(12'000'001) + b}, {"second"}},
        {"false magic with a good length waits", {header(100) + b}, {}, header(100) + b},
        {"partial frame stays", {a + b.left(9)}, {"\xff\xd8 first \xff\xd9"}, b.left(9)},
        {"short garbage stays under 8 bytes", {"abcdefghij"}, {}, "defghij"},
        {"empty chunk", {""}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameParser parser;
        EXPECT_EQ(feed(parser, c.chunks), c.expected);
        EXPECT_EQ(parser.buffer().toByteArray(), c.left);
    }

    SCOPED_TRACE("garbage between frames, fed one byte at a time");
    // The stray "HV01\xff" takes the next frame's "HV0" into its length, which gives 0xff485630.
    // That is over the bound, so the parser slides on and still finds the real frame.
    const QByteArray stream = "xHV0" + a + "HV01\xff" + b + "HHHHHHHHH" + a;
    FrameParser parser;
    QList<QByteArray> got;
    for (char ch : stream)
        got += parser.append(QByteArrayView(&ch, 1));
    EXPECT_EQ(got, (QList<QByteArray>{"\xff\xd8 first \xff\xd9", "second", "\xff\xd8 first \xff\xd9"}));
    EXPECT_TRUE(parser.buffer().isEmpty());
}

TEST(FrameParser, FrameSplitAcrossCallsYieldsOnlyWhenWhole)
{
    const QByteArray frame = FrameCodec::encode("payload");
    FrameParser parser;
    EXPECT_TRUE(parser.append(frame.left(6)).isEmpty());
    EXPECT_TRUE(parser.append(frame.mid(6, 4)).isEmpty());
    EXPECT_EQ(parser.append(frame.mid(10)), QList<QByteArray>{"payload"});
    EXPECT_TRUE(parser.buffer().isEmpty());
}

TEST(FrameParser, LargestLengthIsAcceptedAndWaitedFor)
{
    FrameParser parser;
    const QByteArray body(12'000'000, 'j');
    EXPECT_TRUE(parser.append(header(12'000'000) + body.left(5'000'000)).isEmpty());
    // The 8 header bytes stay in the buffer with the 5,000,000 payload bytes until the frame is
    // whole.
    EXPECT_EQ(parser.buffer().size(), 5'000'008);
    // This chunk ends the large frame and carries a small one, so one call has to return both.
    const auto payloads = parser.append(body.mid(5'000'000) + FrameCodec::encode("next"));
    ASSERT_EQ(payloads.size(), 2);
    EXPECT_EQ(payloads[0].size(), 12'000'000);
    EXPECT_EQ(payloads[1], "next");
}

TEST(DisplayLag, Milliseconds)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Whatever gives no usable lag counts as 0, including a negative one. In the last row both
    // times are finite, but their difference overflows to infinity.
    struct Case { const char *name; std::optional<double> received; double published; double expected; };
    const Case cases[] = {
        {"quarter second", 10.0, 10.25, 250},
        {"absent receive time", std::nullopt, 10.25, 0},
        {"same time", 10.0, 10.0, 0},
        {"published earlier", 10.25, 10.0, 0},
        {"receive not finite", nan, 10.0, 0},
        {"publish not finite", 10.0, inf, 0},
        {"overflow", -1.7e308, 1.7e308, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(DisplayLag::milliseconds(c.received, c.published), c.expected);
    }
}
