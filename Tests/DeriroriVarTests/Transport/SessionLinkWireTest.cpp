/*
 * Pins the link's byte format without any sockets. Frames are one type byte, a four-byte
 * big-endian length and the payload, and Reader cuts them back out of a stream however the reads
 * fall. Inside the payloads, the tests cover envelopes of JSON meta plus body, ping times, and the
 * conversion between raw HTTP text and the link's requests and answers. Throughout, malformed
 * input is expected to give nullopt, which stays distinct from a valid but empty result.
 */
#include "Support/Printers.h"
#include "Transport/SessionLinkWire.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace SessionLinkWire {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in Frame's own namespace.
// The cast makes the type print as a number and not as a character.
inline void PrintTo(const Frame &f, std::ostream *os) { *os << int(f.type) << ':' << f.payload.toStdString(); }
}

namespace {

using SessionLinkWire::Frame;

// Builds a header with no payload behind it, so a test can announce a length without supplying the
// bytes.
QByteArray header(quint8 type, quint32 length)
{
    return QByteArray(1, char(type)) + SessionLinkWire::be32(length);
}

// Every frame a stream yields, fed in pieces of the given size.
std::optional<QList<Frame>> feedInPieces(const QByteArray &stream, qsizetype piece)
{
    // One reader serves all the pieces, because a frame split between two of them is completed
    // from what the reader kept.
    SessionLinkWire::Reader reader;
    QList<Frame> all;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter than the others; sliced() must not be asked for more than
        // is left.
        const auto frames = reader.feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        if (!frames)
            return std::nullopt;
        all += *frames;
    }
    return all;
}

} // namespace

// The number 16,909,060 is 0x01020304, so each byte shows its place and a swapped order would be
// seen. An eight-byte ping makes 1 + 4 + 8 = 13 bytes, and an empty payload still gets its full
// five-byte header.
TEST(SessionLinkWire, FramesAreTypeLengthPayload)
{
    EXPECT_EQ(SessionLinkWire::be32(16'909'060), QByteArray::fromHex("01020304"));
    const QByteArray ping = SessionLinkWire::frame(SessionLinkWire::Ping, QByteArray(8, 'x'));
    EXPECT_EQ(ping.size(), 13);
    EXPECT_EQ(ping.left(5), QByteArray::fromHex("0200000008"));
    EXPECT_EQ(SessionLinkWire::frame(SessionLinkWire::Note, {}), QByteArray::fromHex("0600000000"));
}

TEST(SessionLinkWire, ReaderCutsFramesWhateverTheReads)
{
    struct Case {
        const char *name;
        QList<QByteArray> reads;
        // Needs one entry for each read, as the loop below indexes it by read. An empty entry
        // means that the read completed no frame.
        QList<QList<Frame>> yields; // per read
        qsizetype bufferedAfter = 0;
    };
    // Eight bytes long: five of header and three of payload. Fed a byte at a time, it must
    // therefore appear at the eighth read and no earlier.
    const QByteArray abc = SessionLinkWire::frame(4, "abc");
    const QByteArray hello = SessionLinkWire::frame(1, R"({"v":1})");
    const Case cases[] = {
        {"header first, payload later", {abc.left(5), abc.mid(5)}, {{}, {{4, "abc"}}}},
        {"two frames and the start of a third",
         {abc + hello + abc.left(2)},
         {{{4, "abc"}, {1, R"({"v":1})"}}},
         2},
        {"an empty payload", {QByteArray::fromHex("0300000000")}, {{{3, ""}}}},
        {"a byte at a time",
         {abc.mid(0, 1), abc.mid(1, 1), abc.mid(2, 1), abc.mid(3, 1), abc.mid(4, 1), abc.mid(5, 1), abc.mid(6, 1),
          abc.mid(7, 1)},
         {{}, {}, {}, {}, {}, {}, {}, {{4, "abc"}}}},
        {"an unknown type still passes", {SessionLinkWire::frame(99, "z")}, {{{99, "z"}}}},
        {"non-ASCII payload bytes",
         {SessionLinkWire::frame(6, QByteArray("\xe6\x89\x8b\x00\xff", 5))},
         {{{6, QByteArray("\xe6\x89\x8b\x00\xff", 5)}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SessionLinkWire::Reader reader;
        for (qsizetype i = 0; i < c.reads.size(); ++i) {
            const auto frames = reader.feed(c.reads.at(i));
            ASSERT_TRUE(frames.has_value()) << "read " << i;
            EXPECT_EQ(*frames, c.yields.at(i)) << "read " << i;
        }
        EXPECT_EQ(reader.buffered(), c.bufferedAfter);
    }
}

// Twelve frames with payloads from 0 to 185 bytes make a stream of 1,102 bytes. Piece sizes run
// from single bytes to the whole stream at once, so the cuts fall inside headers, inside payloads
// and between frames.
TEST(SessionLinkWire, AnyPieceSizeGivesTheSameFrames)
{
    QByteArray stream;
    QList<Frame> expected;
    for (int i = 0; i < 12; ++i) {
        const QByteArray payload(i * 37 % 200, char('a' + i));
        stream += SessionLinkWire::frame(quint8(i % 7), payload);
        expected.append({quint8(i % 7), payload});
    }
    for (qsizetype piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(feedInPieces(stream, piece), expected);
    }
}

TEST(SessionLinkWire, SixteenMebibytesIsTheLargestFrame)
{
    constexpr quint32 limit = 16 * 1024 * 1024;
    ASSERT_EQ(SessionLinkWire::maxPayload, limit);

    // At exactly the limit the header alone gives an empty list, meaning "nothing yet". One byte
    // more gives nullopt, meaning the stream is broken, before any payload arrives.
    SessionLinkWire::Reader atLimit;
    EXPECT_EQ(atLimit.feed(header(6, limit)), QList<Frame>()) << "accepted: the reader waits for the bytes";
    const QByteArray payload(limit, 'p');
    const auto whole = atLimit.feed(payload);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), 1);
    EXPECT_EQ(whole->first().payload.size(), qsizetype(limit));

    SessionLinkWire::Reader over;
    EXPECT_EQ(over.feed(header(6, limit + 1)), std::nullopt);

    // Frames already cut in the same read go down with the broken stream.
    SessionLinkWire::Reader mixed;
    EXPECT_EQ(mixed.feed(SessionLinkWire::frame(2, "12345678") + header(6, 0xFFFFFFFFu)), std::nullopt);
}

TEST(SessionLinkWire, EnvelopesCarryMetaAndBody)
{
    const QJsonObject meta{{"id", 3}, {"code", 200}};
    const QByteArray payload = SessionLinkWire::envelope(meta, "{\"ok\":true}");
    // The envelope starts with the length of the meta alone. Here that is the whole size less the
    // 4 length bytes and the 11 bytes of {"ok":true}.
    EXPECT_EQ(payload.left(4), SessionLinkWire::be32(quint32(payload.size() - 4 - 11)));
    EXPECT_EQ(SessionLinkWire::openEnvelope(payload), SessionLinkWire::Envelope({meta, "{\"ok\":true}"}));

    struct Case {
        const char *name;
        QByteArray payload;
    };
    const Case broken[] = {
        {"shorter than the meta length", "\x00\x00\x00"},
        {"meta length past the end", SessionLinkWire::be32(20) + "{}"},
        {"meta not an object", SessionLinkWire::be32(2) + "[]"},
        {"meta not JSON", SessionLinkWire::be32(3) + "abc"},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionLinkWire::openEnvelope(c.payload), std::nullopt);
    }
    // A meta of {} that ends the payload is still a whole envelope, with an empty body. Only a
    // meta that cannot be read makes it fail.
    EXPECT_EQ(SessionLinkWire::openEnvelope(SessionLinkWire::be32(2) + "{}"), SessionLinkWire::Envelope({{}, ""}));
}

// The time is the eight bytes of an IEEE 754 double, highest byte first: 1.5 is 3ff8 followed by
// zeros. Seven or nine bytes are refused, not cut or padded.
TEST(SessionLinkWire, PingsCarryBigEndianSeconds)
{
    const QByteArray payload = SessionLinkWire::pingPayload(1.5);
    EXPECT_EQ(payload, QByteArray::fromHex("3ff8000000000000"));
    EXPECT_EQ(SessionLinkWire::pingSeconds(payload), 1.5);
    EXPECT_EQ(SessionLinkWire::pingSeconds(payload.left(7)), std::nullopt);
    EXPECT_EQ(SessionLinkWire::pingSeconds(payload + 'x'), std::nullopt);
}

TEST(SessionLinkWire, RawRequestsBecomeMethodPathAndBody)
{
    struct Case {
        const char *name;
        QByteArray raw;
        std::optional<SessionLinkWire::HttpRequest> expected;
    };
    // The body is whatever follows the blank line. The POST case announces 99 bytes but carries
    // 17, and all 17 come through, so Content-Length is not consulted. Without a blank line or a
    // path there is no request at all.
    const Case cases[] = {
        {"a GET with headers",
         "GET /health HTTP/1.1\r\nHost: 127.0.0.1:28284\r\nAccept: application/json\r\n\r\n",
         SessionLinkWire::HttpRequest{"GET", "/health", ""}},
        {"a POST keeps its body, drops its headers",
         "POST /mode/select HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 99\r\n\r\n{\"mode\":\"camera\"}",
         SessionLinkWire::HttpRequest{"POST", "/mode/select", "{\"mode\":\"camera\"}"}},
        {"the query stays as written",
         "GET /mode/result?x=%20y HTTP/1.1\r\n\r\n",
         SessionLinkWire::HttpRequest{"GET", "/mode/result?x=%20y", ""}},
        {"runs of spaces count as one", "GET   /a  HTTP/1.1\r\n\r\n", SessionLinkWire::HttpRequest{"GET", "/a", ""}},
        {"no protocol word is needed", "GET /a\r\n\r\n", SessionLinkWire::HttpRequest{"GET", "/a", ""}},
        {"no blank line", "GET /health HTTP/1.1\r\nHost: x\r\n", std::nullopt},
        {"only a method", "GET\r\n\r\n", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionLinkWire::parseRequest(c.raw), c.expected);
    }
}

TEST(SessionLinkWire, AnswersBecomeRawResponses)
{
    struct Case {
        const char *name;
        int code;
        QString type;
        QByteArray body;
        QByteArray expected;
    };
    // Code 200 gets the reason "OK" and the other codes here get "Link". An empty type becomes
    // application/json, and a type containing a line break is replaced whole by the same default.
    // The last body is one character but three bytes in UTF-8, so its length must read 3.
    const Case cases[] = {
        {"200 with no type", 200, "", "{}",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"},
        {"504", 504, "application/json", "",
         "HTTP/1.1 504 Link\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"404 keeps its type", 404, "text/plain", "no",
         "HTTP/1.1 404 Link\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno"},
        {"a type with a line break cannot add headers", 200, "text/plain\r\nX-Evil: 1", "",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"the length counts bytes", 200, "text/plain", "\xe6\x89\x8b",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: close\r\n\r\n\xe6\x89\x8b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionLinkWire::httpResponse(c.code, c.type, c.body), c.expected);
    }
}
