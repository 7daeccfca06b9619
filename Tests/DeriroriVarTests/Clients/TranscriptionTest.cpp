/*
 * Tests how CapabilityRoute turns captured microphone audio into a transcript. A turn starts with
 * startCapture, collects buffers through noteMicBuffer and ends in one of two ways:
 * takePersonalTranscript sends it to the endpoint set by armPersonal, and fallbackCapturedASR
 * sends it to the gateway with the weekly key and leaves the text in pendingTranscript. A local
 * server plays both services, so the tests can inspect the upload itself.
 */
#include "ModelKit.h"

#include "Services/SharedDefaults.h"
#include "Support/Printers.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using Endpoint = CapabilityRoute::Endpoint;

// Mono 16-bit audio; at 16 kHz one second takes 32000 bytes, so 3200 bytes last 100 ms.
QAudioBuffer int16Buffer(const QByteArray &pcm, int rate = 16000)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return QAudioBuffer(pcm, f);
}

// A repeating ramp from 0 to 6200, so that the upload is compared with real samples and not with
// silence. With an odd length the last byte stays zero.
QByteArray tone(qsizetype bytes)
{
    QByteArray pcm(bytes, '\0');
    for (qsizetype i = 0; i + 1 < bytes; i += 2)
        qToLittleEndian<qint16>(qint16((i % 64) * 100), pcm.data() + i);
    return pcm;
}

TEST(Transcription, WavHeader)
{
    const QByteArray wav = CapabilityRoute::wav(QByteArray("\x01\x02\x03\x04", 4));
    // The sizes in the header depend on the audio's length, so a fixed four-byte payload allows
    // the whole result to be compared: 44 bytes of header, then the samples unchanged.
    EXPECT_EQ(wav.toHex(),
              QByteArray("52494646280000005741564566") + "6d74201000000001000100803e0000007d0000020010006461746104000000" + "01020304");
}

TEST(Transcription, APersonalProviderTranscribesTheTurn)
{
    ModelKit m;
    m.server.route("POST", "/v1/audio/transcriptions", HttpResponse::json(200, R"({"text":"  你好，老师 \n"})"));
    m.route.startCapture();
    m.route.noteMicBuffer(int16Buffer(tone(3200)));
    // The two extra slashes must not reach the request path, and the empty model name has to be
    // replaced by the default one.
    m.route.armPersonal(Endpoint{m.ownBase() + QStringLiteral("//"), QStringLiteral("sk-asr"), QString(), {}, false,
                                 QStringLiteral("personal:mine"), CapabilitySource::Personal});
    EXPECT_EQ(runTask(m.route.takePersonalTranscript()), QStringLiteral("你好，老师"));
    EXPECT_FALSE(m.route.isCapturing());
    // The first take ended the capture, so the second has nothing to send; the request count below
    // stays at one.
    EXPECT_EQ(runTask(m.route.takePersonalTranscript()), QString());

    ASSERT_EQ(m.server.requests().size(), 1);
    const HttpRequest sent = m.server.requests().first();
    EXPECT_EQ(sent.target, "/v1/audio/transcriptions");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-asr");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^multipart/form-data; boundary=rodaza-[0-9A-F-]{36}$"))
                    .match(QString::fromLatin1(sent.header("content-type"))).hasMatch());
    // Maps a part's name to its headers and its content.
    const auto form = parts(sent);
    EXPECT_EQ(form.keys(), (QList<QByteArray>{"file", "language", "model"}));
    EXPECT_EQ(form.value("model").second, SharedDefaults::defaultASRModel().toUtf8());
    EXPECT_EQ(form.value("language").second, "zh");
    EXPECT_TRUE(form.value("file").first.contains("filename=\"clip.wav\"\r\nContent-Type: audio/wav"));
    EXPECT_EQ(form.value("file").second, CapabilityRoute::wav(tone(3200)));
    EXPECT_TRUE(sent.body.endsWith("--\r\n"));
}

TEST(Transcription, FailuresGiveAnEmptyTranscript)
{
    struct Case {
        const char *name;
        HttpResponse reply;
        qsizetype bytes = 3200;
        QString key = QStringLiteral("sk-asr");
        // Zero means the route gives up before sending: 320 bytes are only 10 ms of audio, and an
        // endpoint without a key cannot be used.
        int requests = 1;
        QString log = QStringLiteral("http=200");
    };
    const Case cases[] = {
        {"401", HttpResponse::json(401, R"({"error":{"message":"bad key"}})"), 3200, "sk-asr", 1, "http=401"},
        {"no text", HttpResponse::json(200, R"({"txt":"x"})")},
        {"not JSON", HttpResponse::text(200, "你好")},
        {"10 ms of audio", HttpResponse::json(200, R"({"text":"x"})"), 320, "sk-asr", 0},
        {"no key", HttpResponse::json(200, R"({"text":"x"})"), 3200, "", 0},
    };
    // Static because a Qt message handler is a plain function pointer, so the lambda cannot
    // capture anything.
    static QStringList logged;
    // The handler applies to the whole process, so the one in place before is kept and put back
    // after the loop.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
        logged.append(msg);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        ModelKit m;
        m.server.route("POST", "/v1/audio/transcriptions", c.reply);
        m.route.startCapture();
        m.route.noteMicBuffer(int16Buffer(tone(c.bytes)));
        m.route.armPersonal(Endpoint{m.ownBase(), c.key, "whisper-1", {}, false, "personal:mine", CapabilitySource::Personal});
        EXPECT_EQ(runTask(m.route.takePersonalTranscript()), QString());
        EXPECT_EQ(m.server.requests().size(), c.requests);
        // A request leaves exactly one log line with host, HTTP status and duration. It tells of
        // the transfer only: a 200 without usable text is still logged as http=200.
        if (c.requests) {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Cap host=127.0.0.1 ") + c.log + QStringLiteral(" ms=")));
        }
    }
    qInstallMessageHandler(before);
}

TEST(Transcription, CaptureKeepsOnlyItsTurnUpToTheCap)
{
    ModelKit m;
    // Sound that arrives before a capture starts is not kept.
    m.route.noteMicBuffer(int16Buffer(tone(640)));
    EXPECT_EQ(m.route.capturedBytes(), 0);
    m.route.startCapture();
    // 48 kHz floats become 16 kHz samples: a third as many frames, two bytes each.
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(2);
    f.setSampleFormat(QAudioFormat::Float);
    // 4800 stereo frames at 48 kHz are 100 ms. They become 1600 mono samples, or 3200 bytes.
    m.route.noteMicBuffer(QAudioBuffer(QByteArray(4800 * 2 * 4, '\0'), f));
    EXPECT_EQ(m.route.capturedBytes(), 3200);
    // Int32 samples are not taken, and neither is an empty buffer, so the count stays at 3200.
    f.setSampleFormat(QAudioFormat::Int32);
    m.route.noteMicBuffer(QAudioBuffer(QByteArray(4800 * 2 * 4, '\0'), f));
    m.route.noteMicBuffer(int16Buffer(QByteArray()));
    EXPECT_EQ(m.route.capturedBytes(), 3200);
    // A chunk that starts below the cap is kept whole; one that starts at it is dropped.
    m.route.noteMicBuffer(int16Buffer(tone(CapabilityRoute::captureCap - 3200 - 2)));
    // The capture stands two bytes below the cap, so this chunk still goes in whole and ends 638
    // bytes above it. The next one finds the cap reached and is dropped.
    m.route.noteMicBuffer(int16Buffer(tone(640)));
    EXPECT_EQ(m.route.capturedBytes(), CapabilityRoute::captureCap - 2 + 640);
    m.route.noteMicBuffer(int16Buffer(tone(640)));
    EXPECT_EQ(m.route.capturedBytes(), CapabilityRoute::captureCap - 2 + 640);
    // A new capture throws away what the last one collected.
    m.route.startCapture();
    EXPECT_EQ(m.route.capturedBytes(), 0);
}

TEST(Transcription, TheGatewayStandsInUnlessThePupilPickedARecogniser)
{
    ModelKit m;
    // Set before the route below is built from this environment, so that the gateway's requests
    // come to the local server.
    m.env.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), m.ownBase());
    CapabilityRoute route(m.kit.hub, m.providers, m.weekly, m.session, m.http, m.env);
    // The weekly key is valid but has no base of its own, which leaves the gateway's address to be
    // used.
    m.weekly.value = WeeklyKeyPeek{QStringLiteral("wk-1"), true, std::nullopt, QStringLiteral("refreshed"), QString()};
    m.server.route("POST", "/v1/audio/transcriptions", HttpResponse::json(200, R"({"text":"今天学什么"})"));

    m.usePersonal(QStringLiteral("https://asr.mine.cn/v1"), QStringLiteral("whisper-1"), QStringLiteral("sk-asr"), CapabilityKind::Asr);
    route.startCapture();
    route.noteMicBuffer(int16Buffer(tone(3200)));
    // With a personal recogniser picked the fallback stands aside. It sends nothing and leaves the
    // audio and the capture as they were, so the same audio can still be sent once the system
    // choice is picked below.
    runTask(route.fallbackCapturedASR(1));
    EXPECT_TRUE(m.server.requests().isEmpty());
    EXPECT_TRUE(route.isCapturing());
    EXPECT_EQ(route.capturedBytes(), 3200);
    EXPECT_EQ(route.pendingTranscript, std::nullopt);

    m.kit.pick(CapabilityKind::Asr, QStringLiteral("system:asr"));
    runTask(route.fallbackCapturedASR(1));
    EXPECT_EQ(route.pendingTranscript, QStringLiteral("今天学什么"));
    EXPECT_FALSE(route.isCapturing());
    ASSERT_EQ(m.server.requests().size(), 1);
    EXPECT_EQ(m.server.requests().first().header("authorization"), "Bearer wk-1");
    EXPECT_EQ(parts(m.server.requests().first()).value("model").second, SharedDefaults::defaultASRModel().toUtf8());

    // Without a valid weekly key there is nothing to send with, and the last result stays.
    m.weekly.value.valid = false;
    route.startCapture();
    route.noteMicBuffer(int16Buffer(tone(3200)));
    runTask(route.fallbackCapturedASR(2));
    EXPECT_EQ(m.server.requests().size(), 1);
    EXPECT_EQ(route.pendingTranscript, QStringLiteral("今天学什么"));
}

}
