/*
 * Pins the text of the speech requests, the reading of their JSON replies and the choice to fall
 * back to a Mac voice. The tests work on byte arrays alone: each request is built, then split into
 * its first line and its body or compared whole. Replies take the opposite path, from raw bytes to
 * an optional object to yes/no flags, and an absent object must stay harmless at the last step.
 */
#include "PhoneLink/PhoneSpeechFallback.h"
#include "PhoneLink/PhoneSpeechHTTP.h"
#include "Support/Printers.h"
#include "TouchPad/PadHelp.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QByteArray bodyOf(const QByteArray &request)
{
    // The 4 skips the blank-line separator itself. With no separator, indexOf gives -1 and the
    // result starts at byte 3, so the comparison with the expected body fails.
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

QByteArray firstLine(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n"));
}

std::optional<QJsonObject> speechObject(const char *json)
{
    // Text that does not parse to an object gives an empty object here, not nullopt, so the absent
    // reply has to be tested separately.
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(PhoneSpeechHTTP, SpeakRoundsTheRate)
{
    struct Case { double rate; QByteArray body; };
    // Rates are rounded to two decimals with ties going away from zero: 0.125 is exact in binary,
    // so it is a real tie and becomes 0.13, and -0.125 becomes -0.13. A whole rate is written
    // without decimals.
    const Case cases[] = {
        {0.876, R"({"rate":0.88,"text":"你好"})"},
        {1, R"({"rate":1,"text":"你好"})"},
        {0.125, R"({"rate":0.13,"text":"你好"})"},
        {-0.125, R"({"rate":-0.13,"text":"你好"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const QByteArray request = PhoneSpeechHTTP::speakRequest(QStringLiteral("你好"), c.rate);
        EXPECT_EQ(firstLine(request), QByteArray("POST /speech/speak HTTP/1.1"));
        EXPECT_EQ(bodyOf(request), c.body);
    }
    // Not trimmed here: the caller trims and caps.
    EXPECT_TRUE(PhoneSpeechHTTP::speakRequest(QStringLiteral(" a "), 1).endsWith("\"text\":\" a \"}"));
}

TEST(PhoneSpeechHTTP, PlayCarriesWavBytes)
{
    // The explicit length is needed because the data holds zero bytes; without it the array would
    // end after "RIFF". Content-Length must count all 12 bytes, zeros included.
    const QByteArray wav("RIFF\0\0\0\0WAVE", 12);
    EXPECT_EQ(PhoneSpeechHTTP::playRequest(wav), QByteArray("POST /speech/play HTTP/1.1\r\n"
                                                            "Host: 127.0.0.1:28284\r\n"
                                                            "Connection: close\r\n"
                                                            "Content-Type: audio/wav\r\n"
                                                            "Accept: application/json\r\n"
                                                            "X-Rodaza-Mode: 1\r\n"
                                                            "Content-Length: 12\r\n"
                                                            "\r\n")
                                                     + wav);
    EXPECT_EQ(PhoneSpeechHTTP::header(), QStringLiteral("X-Rodaza-Mode: 1"));
    EXPECT_EQ(PhoneSpeechHTTP::port(), 28284);
}

TEST(PhoneSpeechHTTP, GetPaths)
{
    struct Case { const char *name; QByteArray request; QByteArray line; };
    // The engine is passed on for exactly "pcm" or "native"; "cloud" and the upper-case "PCM" are
    // dropped without an error. attach=1 then follows with "&" after an engine, or opens the query
    // with "?" when there is none.
    const Case cases[] = {
        {"silence", PhoneSpeechHTTP::silenceRequest(), "GET /speech/silence HTTP/1.1"},
        {"status", PhoneSpeechHTTP::statusRequest(), "GET /speech/status HTTP/1.1"},
        {"pcm attached", PhoneSpeechHTTP::listenRequest(QStringLiteral("pcm"), true), "GET /speech/listen?engine=pcm&attach=1 HTTP/1.1"},
        {"other engine", PhoneSpeechHTTP::listenRequest(QStringLiteral("cloud"), false), "GET /speech/listen HTTP/1.1"},
        {"native", PhoneSpeechHTTP::listenRequest(QStringLiteral("native"), false), "GET /speech/listen?engine=native HTTP/1.1"},
        {"attach only", PhoneSpeechHTTP::listenRequest(QStringLiteral("PCM"), true), "GET /speech/listen?attach=1 HTTP/1.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstLine(c.request), c.line);
        EXPECT_TRUE(c.request.endsWith("X-Rodaza-Mode: 1\r\n\r\n"));
    }
}

TEST(PhoneSpeechHTTP, ReplyFlags)
{
    // The number 1 and true both count as ok, but the text "true" and 0.5 do not. The two flags
    // are read independently, so a reply can be speaking while not ok.
    EXPECT_TRUE(PhoneSpeechHTTP::isOK(speechObject(R"({"ok":1})")));
    EXPECT_TRUE(PhoneSpeechHTTP::isOK(speechObject(R"({"ok":true})")));
    EXPECT_FALSE(PhoneSpeechHTTP::isOK(speechObject(R"({"ok":"true"})")));
    EXPECT_FALSE(PhoneSpeechHTTP::isOK(speechObject(R"({"ok":0.5})")));
    EXPECT_FALSE(PhoneSpeechHTTP::isOK(speechObject(R"({"ok":false,"speaking":true})")));
    EXPECT_TRUE(PhoneSpeechHTTP::isSpeaking(speechObject(R"({"ok":false,"speaking":true})")));
    EXPECT_FALSE(PhoneSpeechHTTP::isOK(std::nullopt));
    EXPECT_FALSE(PhoneSpeechHTTP::isSpeaking(std::nullopt));

    const QByteArray reply = "HTTP/1.1 500 Error\r\nContent-Length: 30\r\n\r\n{\"error\":\"no voice\",\"ok\":false}";
    EXPECT_EQ(PhoneSpeechHTTP::object(reply), std::nullopt) << "30 of 31 bytes is a whole body of broken JSON";
    // With the full 31 bytes the object is returned in spite of the 500 status, so the error text
    // can still reach the caller.
    const QByteArray whole = "HTTP/1.1 500 Error\r\nContent-Length: 31\r\n\r\n{\"error\":\"no voice\",\"ok\":false}";
    EXPECT_EQ(PhoneSpeechHTTP::object(whole), speechObject(R"({"error":"no voice","ok":false})"));
}

TEST(PhoneSpeechFallback, MacVoiceOnlyAfterAPhoneFailure)
{
    struct Case { const char *ack; QString text; bool native; bool mac; };
    // With native false and text to speak, an ack other than the exact words done, start or end
    // lets the Mac speak; the empty ack and "Done" show that nothing is matched loosely. Text made
    // of blanks, line breaks and ideographic spaces counts as nothing to say.
    const Case cases[] = {
        {"nolink", QStringLiteral("你好"), false, true},
        {"nolink", QStringLiteral("你好"), true, false},
        {"done", QStringLiteral("你好"), false, false},
        {"start", QStringLiteral("你好"), false, false},
        {"end", QStringLiteral("你好"), false, false},
        {"", QStringLiteral("你好"), false, true},
        {"Done", QStringLiteral("你好"), false, true},
        {"nolink", QStringLiteral(" \n\u3000"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ack);
        EXPECT_EQ(PhoneSpeechFallback::useMacVoice(QString::fromLatin1(c.ack), c.text, c.native), c.mac);
        // Leaving out the last argument must keep the Mac silent, even in the rows where an
        // explicit false lets it speak.
        EXPECT_FALSE(PhoneSpeechFallback::useMacVoice(QString::fromLatin1(c.ack), c.text));
    }
    EXPECT_EQ(PadHelp::continueAsk, QStringLiteral("继续"));
}
