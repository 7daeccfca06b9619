/*
 * Checks the bytes of local HTTP requests and the reading of replies that arrive in pieces.
 * TouchDrainClient::read sorts the bytes so far into complete, malformed or not yet whole; body
 * passes on only complete ones. ModeMenuHTTP::object goes a step further and yields the JSON
 * object inside. DeskPresence::httpResponseComplete answers a narrower question, since it accepts
 * only a reply with a usable length. The tests compare these readers on the same kinds of input so
 * that their differences stay deliberate.
 */
#include "PhoneLink/DeskPresence.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Reply = TouchDrainClient::Reply;
using ReplyState = Reply::State;

// Announces five bytes of body, so each case that uses it chooses how much follows. The lower-case
// header name also checks that case is ignored.
const QByteArray okHead = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n";

} // namespace

TEST(ModeMenuHTTP, GetIsSixLinesWithPortAndModeHeader)
{
    EXPECT_EQ(ModeMenuHTTP::get(QStringLiteral("/health")),
              QByteArray("GET /health HTTP/1.1\r\n"
                         "Host: 127.0.0.1:28284\r\n"
                         "Connection: close\r\n"
                         "Accept: application/json\r\n"
                         "X-Rodaza-Mode: 1\r\n"
                         "\r\n"));
    // The same number stands in the Host line above. Both classes have to report it, so a change
    // must reach them together.
    EXPECT_EQ(ModeMenuHTTP::port(), 28284);
    EXPECT_EQ(TouchDrainClient::port(), 28284);
    EXPECT_EQ(ModeMenuHTTP::header(), QStringLiteral("X-Rodaza-Mode: 1"));
}

TEST(ModeMenuHTTP, PostCarriesCompactJsonAndItsByteLength)
{
    // An empty object is still sent as "{}", which makes the length 2 and not 0.
    EXPECT_EQ(ModeMenuHTTP::post(QStringLiteral("/mode/offer"), QJsonObject()),
              QByteArray("POST /mode/offer HTTP/1.1\r\n"
                         "Host: 127.0.0.1:28284\r\n"
                         "Connection: close\r\n"
                         "Content-Type: application/json\r\n"
                         "Accept: application/json\r\n"
                         "X-Rodaza-Mode: 1\r\n"
                         "Content-Length: 2\r\n"
                         "\r\n"
                         "{}"));
    // Length counts UTF-8 bytes, not characters: {"t":"题"} is 11 bytes.
    const QByteArray chinese = ModeMenuHTTP::post(QStringLiteral("/x"), QJsonObject{{QStringLiteral("t"), QStringLiteral("题")}});
    EXPECT_TRUE(chinese.endsWith("Content-Length: 11\r\n\r\n{\"t\":\"题\"}")) << chinese.toStdString();
}

TEST(ModeMenuHTTP, ReplyBodyTable)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        // An expected value of {} is a default Reply, meaning that more bytes are needed. It
        // differs from Malformed, which further bytes cannot mend.
        Reply expected;
        // Tells read that the peer has closed. This completes a body without a usable length, but
        // not one that is short of its stated length: three of five bytes stay incomplete.
        bool streamEnded = false;
    };
    // The head ends at the first blank line, and the body is then cut by byte count: of the six
    // bytes "ab\r\n\r\n" the first five are kept. Blanks and a plus sign are accepted, so "\t+2 "
    // means 2, and the first of two length lines is used. A negative number or one too big for 64
    // bits is malformed, while a lone "+" or "2x" counts as no length.
    const Case cases[] = {
        {"length in lower case, extra bytes ignored", okHead + "hello world", {ReplyState::Complete, "hello"}},
        {"exactly the length", okHead + "hello", {ReplyState::Complete, "hello"}},
        {"three of five bytes", okHead + "hel", {}},
        {"three of five bytes at end of stream", okHead + "hel", {}, true},
        {"no blank line yet", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", {}},
        {"nothing at all", "", {}},
        {"zero length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", {ReplyState::Complete, ""}},
        {"no length before the close", "HTTP/1.1 200 OK\r\n\r\n{\"a\":1}", {}},
        {"no length at the close", "HTTP/1.1 200 OK\r\n\r\n{\"a\":1}", {ReplyState::Complete, "{\"a\":1}"}, true},
        // A length that is no number tells nothing: the close ends such a body, as without one.
        {"letters as length before the close", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nxyz", {}},
        {"letters as length at the close", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nxyz", {ReplyState::Complete, "xyz"}, true},
        {"empty length before the close", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nxyz", {}},
        {"empty length at the close", "HTTP/1.1 200 OK\r\nContent-Length: \t\r\n\r\nxyz", {ReplyState::Complete, "xyz"}, true},
        {"digits and letters at the close", "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nxyz", {ReplyState::Complete, "xyz"}, true},
        {"sign alone at the close", "HTTP/1.1 200 OK\r\nContent-Length: +\r\n\r\n{}", {ReplyState::Complete, "{}"}, true},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nxyz", {ReplyState::Malformed, {}}, true},
        {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx", {ReplyState::Malformed, {}}},
        {"plus sign and tabs", "HTTP/1.1 200 OK\r\nContent-Length:\t+2 \r\n\r\nxyz", {ReplyState::Complete, "xy"}},
        {"first length line wins", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 3\r\n\r\nxyz", {ReplyState::Complete, "x"}},
        {"header end inside the body", okHead + "ab\r\n\r\n", {ReplyState::Complete, "ab\r\n\r"}},
        {"non-ASCII body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n题", {ReplyState::Complete, "题"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TouchDrainClient::read(c.bytes, c.streamEnded), c.expected);
        const std::optional<QByteArray> body = TouchDrainClient::body(c.bytes, c.streamEnded);
        // body folds two outcomes into one: both malformed and unfinished replies give
        // std::nullopt, so a caller that must tell them apart needs read.
        EXPECT_EQ(body.has_value(), c.expected.state == ReplyState::Complete);
    }
}

// Every way a reply can be cut while it arrives, including inside the head and inside the
// head's closing CR LF CR LF, is incomplete until the last byte is in.
TEST(ModeMenuHTTP, FragmentedReplyIsIncompleteUntilWhole)
{
    const QByteArray whole = "HTTP/1.1 200 OK\r\nServer: phone\r\nCONTENT-LENGTH: 11\r\n\r\n{\"ok\":true}";
    // Tries each proper prefix, from no bytes to all but the last. The body {"ok":true} has
    // exactly the announced 11 bytes, so one missing byte must already matter.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(TouchDrainClient::body(whole.left(cut)), std::nullopt);
        EXPECT_FALSE(DeskPresence::httpResponseComplete(whole.left(cut)));
        // All three readers have to agree, or one caller would act on a reply that another still
        // waits for.
        EXPECT_EQ(ModeMenuHTTP::object(whole.left(cut)), std::nullopt);
    }
    EXPECT_EQ(TouchDrainClient::body(whole), QByteArray("{\"ok\":true}"));
    EXPECT_TRUE(DeskPresence::httpResponseComplete(whole));
    EXPECT_EQ(ModeMenuHTTP::object(whole), (QJsonObject{{QStringLiteral("ok"), true}}));
}

TEST(ModeMenuHTTP, StricterCompletenessNeedsALength)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool complete;
    };
    // This check is not told about a close, so a reply without a valid length is never complete
    // here, although read accepts one at the end of the stream. A stray non-UTF-8 byte in the
    // status line must not keep the length from being found.
    const Case cases[] = {
        {"five of five", okHead + "hello", true},
        {"three of five", okHead + "hel", false},
        {"no length", "HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", false},
        {"letters as length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nabc", false},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false},
        {"no head end", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false},
        {"invalid UTF-8 in the head", "HTTP/1.1 200 \xff\r\nContent-Length: 2\r\n\r\nok", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskPresence::httpResponseComplete(c.bytes), c.complete);
    }
}

TEST(ModeMenuHTTP, HeaderLookupIgnoresCaseAndTrimsBlanks)
{
    // The last header has neither a value nor a line break after it, so the lookup must also work
    // at the very end of the text.
    const QString head = QStringLiteral("HTTP/1.1 200 OK\r\nX-RODAZA-BUSY: \t iPhone 12 \t\r\nx-empty:");
    EXPECT_EQ(DeskPresence::header(QStringLiteral("X-Rodaza-Busy"), head), QStringLiteral("iPhone 12"));
    // A header that is present but empty gives an empty string, while a missing one gives
    // std::nullopt. Callers can tell the two apart.
    EXPECT_EQ(DeskPresence::header(QStringLiteral("x-empty"), head), QString());
    EXPECT_EQ(DeskPresence::header(QStringLiteral("Missing"), head), std::nullopt);
    // The status line takes part like any other line.
    EXPECT_EQ(DeskPresence::header(QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("HTTP/1.1 200 OK: x")), QStringLiteral("x"));
}

TEST(ModeMenuHTTP, ObjectOfReply)
{
    // Both replies are whole by their length of 2, so the refusals below come from the body: an
    // array is valid JSON but no object, and "{x" is not JSON at all.
    const QByteArray list = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]";
    const QByteArray broken = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{x";
    EXPECT_EQ(ModeMenuHTTP::object(list), std::nullopt);
    EXPECT_EQ(ModeMenuHTTP::object(broken), std::nullopt);
    // A reply the session-link relay made up reads like any other.
    const QByteArray relayed = "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 37\r\n\r\n{\"error\":\"link timeout\",\"ok\":false}  ";
    // The length of 37 covers 35 bytes of JSON and two trailing spaces, which the parser skips as
    // white space. The 504 status does not stop the body from being read, so a caller learns of
    // the failure from "ok" and "error".
    EXPECT_EQ(ModeMenuHTTP::object(relayed),
              (QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("link timeout")}}));
}
