/*
 * Pins down the pure functions behind streaming speech recognition: building service addresses,
 * folding server events into the running text, turning captured samples into 16 kHz 16-bit PCM,
 * and composing the opening message. Tables drive the address and event cases, and each event row
 * starts from the same one-character text. The audio tests feed in sample values whose position
 * can be recognized, then decode the bytes to see which input each output sample came from.
 */
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Voice/R2T2Hello.h"
#include "Voice/VoiceModelTab.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {
// Joins low byte and high byte, so 02 01 becomes 0x0102, which is 258. The quint8 casts matter
// where char is signed: a low byte of FF would otherwise widen to a negative number and overwrite
// the high half. An odd byte at the end is ignored.
std::vector<qint16> pcmSamples(const QByteArray &bytes)
{
    std::vector<qint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(qint16(quint16(quint8(bytes[i])) | quint16(quint8(bytes[i + 1])) << 8));
    return out;
}
// Counts up by one around zero: ramp(10) runs from -5 to 4. No value repeats at the sizes used
// here, so a sample picked from the wrong index is noticed.
std::vector<qint16> ramp(int n)
{
    std::vector<qint16> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = qint16(i - n / 2);
    return out;
}
}

TEST(StreamRecognition, SocketAddress)
{
    struct Case {
        const char *name;
        QString base;
        std::optional<QString> expected;
    };
    // Plain ws survives only for loopback hosts; other hosts are raised to wss, and a port is
    // kept. The path is replaced by the recognition path unless the socket address already ends in
    // it, in which case just the query is dropped. An address without a host gives no result.
    const Case cases[] = {
        {"https base with a path", " https://gw.example.cn/v1/ \n", "wss://gw.example.cn/asr_stream_api_v1"},
        {"plain http elsewhere is upgraded", "http://gw.example.cn:8080/v1", "wss://gw.example.cn:8080/asr_stream_api_v1"},
        {"plain http on loopback", "http://127.0.0.1:9000/v1", "ws://127.0.0.1:9000/asr_stream_api_v1"},
        {"no scheme, loopback", "localhost:9000/v1", "ws://localhost:9000/asr_stream_api_v1"},
        {"no scheme elsewhere", "gw.example.cn/v1", "wss://gw.example.cn/asr_stream_api_v1"},
        {"IPv6 loopback", "http://[::1]:9000", "ws://[::1]:9000/asr_stream_api_v1"},
        {"ready socket address loses its query", "wss://gw.example.cn/x/asr_stream_api_v1?token=1",
         "wss://gw.example.cn/x/asr_stream_api_v1"},
        {"ready ws address elsewhere is upgraded", "ws://gw.example.cn/asr_stream_api_v1?a",
         "wss://gw.example.cn/asr_stream_api_v1"},
        {"ready ws address on loopback", "ws://127.0.0.1:1/asr_stream_api_v1", "ws://127.0.0.1:1/asr_stream_api_v1"},
        {"socket address with another path is rebuilt", "wss://gw.example.cn/other?x", "wss://gw.example.cn/asr_stream_api_v1"},
        {"blanks", "  ", std::nullopt},
        {"empty host", "https:///v1", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceModelTab::streamWebSocketURL(c.base), c.expected);
    }
}

// All slashes at the end are stripped before the speech path is added. Unlike the socket address,
// the base path is kept, so /v1 stays.
TEST(StreamRecognition, SpeechAddress)
{
    EXPECT_EQ(VoiceModelTab::speechURL(" https://gw.example.cn/v1/ "), QStringLiteral("https://gw.example.cn/v1/audio/speech"));
    EXPECT_EQ(VoiceModelTab::speechURL("https://gw.example.cn///"), QStringLiteral("https://gw.example.cn/audio/speech"));
}

TEST(StreamRecognition, EventFolding)
{
    struct Case {
        const char *name;
        QByteArray event;
        QString expected;
    };
    // Fields are read from msg when it is an object and from the top level otherwise, never mixed:
    // a top-level reset beside such a msg has no effect. A status that is a non-empty string must
    // be OK or success, or the event is ignored. Reset accepts true, 1, "1" and "TRUE"; it
    // replaces the text instead of appending, and without new text it clears it.
    const Case cases[] = {
        {"appends", R"({"text":"好"})", "你好"},
        {"reset inside msg", R"({"msg":{"text":"你好吗","reset":true}})", "你好吗"},
        {"failed status ignored", R"({"status":"failed","text":"x"})", "你"},
        {"OK status, text in msg", R"({"status":"OK","msg":{"text":"!"}})", "你!"},
        {"success status", R"({"status":"Success","text":"们"})", "你们"},
        {"empty status counts", R"({"status":"","text":"们"})", "你们"},
        {"status not a string counts", R"({"status":500,"text":"们"})", "你们"},
        {"reset as TRUE", R"({"text":"新","reset":"TRUE"})", "新"},
        {"reset as 1", R"({"text":"新","reset":1})", "新"},
        {"reset as \"1\"", R"({"text":"新","reset":"1"})", "新"},
        {"reset as 0 appends", R"({"text":"新","reset":0})", "你新"},
        {"reset as yes appends", R"({"text":"新","reset":"yes"})", "你新"},
        {"reset as 1.5 appends", R"({"text":"新","reset":1.5})", "你新"},
        {"reset at top level ignored when msg is an object", R"({"reset":true,"msg":{"text":"新"}})", "你新"},
        {"msg not an object: read the top level", R"({"msg":"x","text":"新","reset":true})", "新"},
        {"text not a string", R"({"text":5})", "你"},
        {"reset without text clears", R"({"reset":true})", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = Json::parseObject(c.event);
        ASSERT_TRUE(event);
        EXPECT_EQ(VoiceModelTab::applyStreamEvent(QStringLiteral("你"), *event), c.expected);
    }
}

TEST(StreamRecognition, FloatSamples)
{
    const std::vector<float> samples{1.5f, -2.0f, 0.5f, 1.0f, -1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                                     -0.5f, -std::numeric_limits<float>::infinity()};
    const auto out = pcmSamples(VoiceModelTab::downsampleFloatToPCM16k(samples, 16000));
    // Samples are limited to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5, so
    // 16383, and -1 gives -32767 rather than -32768. NaN comes out as full positive scale; it has
    // to be settled before the cast, because converting NaN to an integer is undefined in C++.
    EXPECT_EQ(out, (std::vector<qint16>{32767, -32767, 16383, 32767, -32767, 0, 32767, -16383, -32767}));
}

TEST(StreamRecognition, RateConversion)
{
    const auto at48k = ramp(4800);
    const QByteArray down = VoiceModelTab::downsampleInt16ToPCM16k(at48k, 48000);
    // 48000 / 16000 = 3, so 4800 samples become 1600, at two bytes each. Every third sample is
    // taken as it is, without averaging.
    ASSERT_EQ(down.size(), 3200);
    const auto picked = pcmSamples(down);
    for (size_t i = 0; i < picked.size(); ++i)
        ASSERT_EQ(picked[i], at48k[3 * i]) << i;

    const auto at8k = ramp(100);
    const auto up = pcmSamples(VoiceModelTab::downsampleInt16ToPCM16k(at8k, 8000));
    // Going up from 8 kHz repeats each sample, so output i comes from input i / 2.
    ASSERT_EQ(up.size(), 200u);
    for (size_t i = 0; i < up.size(); ++i)
        ASSERT_EQ(up[i], at8k[i / 2]) << i;

    const auto ten = ramp(10);
    // A rate this close to 16 kHz passes the samples through unchanged. By plain division 10
    // samples would give 9.9997, and rounding down would lose the last one.
    EXPECT_EQ(pcmSamples(VoiceModelTab::downsampleInt16ToPCM16k(ten, 16000.5)), ten);
    // Two samples at 48 kHz are less than one output sample, so nothing comes out.
    EXPECT_TRUE(VoiceModelTab::downsampleInt16ToPCM16k(ramp(2), 48000).isEmpty());
    EXPECT_TRUE(VoiceModelTab::downsampleInt16ToPCM16k({}, 16000).isEmpty());
    // A rate of zero or NaN gives empty output and must not get into the ratio calculation.
    EXPECT_TRUE(VoiceModelTab::downsampleInt16ToPCM16k(ten, 0).isEmpty());
    EXPECT_TRUE(VoiceModelTab::downsampleInt16ToPCM16k(ten, std::nan("")).isEmpty());
    // little-endian: low byte first
    const std::vector<qint16> one{0x0102};
    EXPECT_EQ(VoiceModelTab::downsampleInt16ToPCM16k(one, 16000), QByteArray::fromHex("0201"));
}

TEST(StreamRecognition, Hello)
{
    const auto text = R2T2Hello::jsonString("k/1", "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains(QLatin1Char(' ')));
    const auto hello = Json::parseObject(text->toUtf8());
    ASSERT_TRUE(hello);
    // The whole object is compared, so an added, missing or renamed field fails here. The slash in
    // the key must survive the trip through JSON.
    EXPECT_EQ(*hello, (QJsonObject{{"channels", 1},
                                   {"sample_rate", 16000},
                                   {"requestId", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                   {"language", "Chinese"},
                                   {"use_vad", false},
                                   {"secret_key", "k/1"},
                                   {"mode", "slow"}}));
    EXPECT_TRUE(hello->value("use_vad").isBool());
    // 5120 bytes are 2560 samples of 16 bits, which is 160 ms at 16 kHz mono.
    EXPECT_EQ(VoiceModelTab::frameBytes, 5120);
    EXPECT_EQ(VoiceModelTab::eosText, QStringLiteral("YOUDAO_ONETIME_ASR_STREAM_EOS"));
}
