/*
 * Runs the live recognition client against a WebSocket server on loopback, with both ends held by
 * one helper. begin() takes the key, connects and sends a JSON hello; push() then converts
 * microphone buffers into fixed-size binary frames, replies come back through the callback as
 * numbered partials, and stop() ends the stream. The sockets work through the event loop, so tests
 * wait for a visible effect or pump events before they check. A started turn and an open stream
 * are separate states: the turn can outlive its socket or have none.
 */
#include "Clients/WeeklyKeySource.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Voice/R2T2Live.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace {

// Returns a copy of `given` on each call, so a test can change the key or address right up to
// begin().
struct GivenKey final : WeeklyKeySource {
    WeeklyKeyPeek given;
    QCoro::Task<WeeklyKeyPeek> peek() override { co_return WeeklyKeyPeek(given); }
};

// The gateway's recognition socket on loopback: what the desk sent, and a way to answer.
class Gateway {
public:
    Gateway()
    {
        // Port 0 lets the system pick a free port, which base() then reads back.
        server.listen(QHostAddress::LocalHost, 0);
        // The server is the context object of these connections, so the handlers go away with it.
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            QWebSocket *peer = server.nextPendingConnection();
            peer->setParent(&server); // gone with the gateway, and so are its reports
            peers.append(peer);
            authorization.append(peer->request().rawHeader("Authorization"));
            paths.append(peer->requestUrl().path());
            QObject::connect(peer, &QWebSocket::textMessageReceived, &server, [this](const QString &m) { texts.append(m); });
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, &server,
                             [this](const QByteArray &m) { frames.append(m); });
            QObject::connect(peer, &QWebSocket::disconnected, &server,
                             [this, peer] { closeCodes.append(peer->closeCode()); });
        });
    }
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()); }
    // Speaks on the newest connection, so one must have been made already.
    void say(const QByteArray &json) { peers.last()->sendTextMessage(QString::fromUtf8(json)); }

    QWebSocketServer server{QStringLiteral("gateway"), QWebSocketServer::NonSecureMode};
    // Closed connections stay in the list, so its size counts the streams opened and last() is the
    // newest.
    QList<QWebSocket *> peers;
    QList<QByteArray> authorization;
    QStringList paths;
    QStringList texts;
    QList<QByteArray> frames;
    QList<QWebSocketProtocol::CloseCode> closeCodes;
};

// 1,024 frames of a 48 kHz float tone on two channels, as a microphone tap hands them over.
QAudioBuffer tapBuffer()
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    // 1024 frames of two 4-byte floats, 8192 bytes.
    QByteArray data(1024 * 2 * sizeof(float), '\0');
    auto *samples = reinterpret_cast<float *>(data.data());
    // The index runs over interleaved samples, so a period of 40 is 20 frames, or 2400 Hz at 48
    // kHz. Both samples of a frame fall in the same half of the period, so the channels are equal
    // and mixing them cannot cancel the tone.
    for (int i = 0; i < 1024 * 2; ++i)
        samples[i] = (i % 40 < 20) ? 0.4f : -0.4f;
    return QAudioBuffer(data, format);
}

struct Partial {
    QString text;
    bool final = false;
    qint64 serial = 0;
    bool operator==(const Partial &) const = default;
};

// GoogleTest finds this by overload and uses it in failure messages. The final flag is not
// printed.
void PrintTo(const Partial &p, std::ostream *os) { *os << p.text.toStdString() << '#' << p.serial; }

// A stream client on a key that is valid for the loopback gateway.
struct LiveListening {
    LiveListening()
    {
        // The address holds the port that the gateway has just been given, so it can be filled in
        // only after the gateway is listening.
        key.given = {QStringLiteral("sk-live-5512"), true, std::nullopt, QStringLiteral("ok"), gateway.base()};
    }
    void begin(qint64 generation = 7)
    {
        // Counted beforehand, so that a second begin() waits for its own hello and not for one
        // already received.
        const qsizetype said = gateway.texts.size();
        runTask(live.begin(generation, [this](const QString &text, bool final, qint64 serial) {
            partials.append({text, final, serial});
        }));
        ASSERT_TRUE(runUntil([&] { return gateway.texts.size() > said; })) << "the hello";
    }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(env).filter(part); }

    TestEnvironment env;
    Gateway gateway;
    GivenKey key;
    R2T2Live live{key, {}};
    QList<Partial> partials;
};

} // namespace

TEST(R2T2Live, StreamsWholeFramesAfterTheHelloAndEndsPolitely)
{
    LiveListening l;
    l.begin(7);
    EXPECT_EQ(l.gateway.paths, QStringList{"/asr_stream_api_v1"});
    EXPECT_EQ(l.gateway.authorization, QList<QByteArray>{"Bearer sk-live-5512"});
    const QJsonObject hello = Json::parseObject(l.gateway.texts.first().toUtf8()).value_or(QJsonObject());
    EXPECT_EQ(hello.value("channels").toInt(), 1);
    EXPECT_EQ(hello.value("sample_rate").toInt(), 16000);
    EXPECT_EQ(hello.value("language").toString(), "Chinese");
    EXPECT_EQ(hello.value("use_vad"), QJsonValue(false));
    EXPECT_EQ(hello.value("mode").toString(), "slow");
    EXPECT_EQ(hello.value("secret_key").toString(), "") << "the key travels in the header only";
    const QString id = hello.value("requestId").toString();
    // The id is parsed and written again: it matches only if it is a UUID in capitals without
    // braces.
    EXPECT_EQ(id, QUuid::fromString(id).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(l.trace("r2t2"), QStringList{"status r2t2 listen generation=7"});

    // 16 buffers of 341 samples each: two whole frames, 672 bytes left over.
    for (int i = 0; i < 16; ++i)
        l.live.push(tapBuffer());
    ASSERT_TRUE(runUntil([&] { return l.gateway.frames.size() == 2; }));
    // A frame is 2560 samples of two bytes, 160 ms at 16000 Hz. The 16 buffers give 16 x 341 x 2 =
    // 10912 bytes, and two frames use 10240 of them.
    for (const QByteArray &frame : l.gateway.frames)
        EXPECT_EQ(frame.size(), 5120);

    // The text may sit inside "msg", as here, or at the top level, as in later replies.
    l.gateway.say(R"({"msg":{"text":"A"}})");
    ASSERT_TRUE(runUntil([&] { return l.partials.size() == 1; }));
    // The reset drops the "A" heard so far, so the text starts again at "B"; without a reset a
    // reply is appended, which makes "B C" below.
    l.gateway.say(R"({"msg":{"text":"B","reset":"1"}})");
    l.gateway.say(R"({"status":"error","text":"x"})");
    l.gateway.say(R"({"text":""})");
    l.gateway.say("not json");
    l.gateway.say(R"({"text":" C"})");
    ASSERT_TRUE(runUntil([&] { return l.partials.size() == 3; }));
    // Three replies lie between "B" and " C", yet the serial goes from 2 to 5 and not to 6: two of
    // them are counted and one is not. A gap in the serials is therefore normal.
    EXPECT_EQ(l.partials, (QList<Partial>{{"A", false, 1}, {"B", false, 2}, {"B C", false, 5}}))
        << "a reply that changes nothing is counted but not passed on";

    l.live.stop();
    ASSERT_TRUE(runUntil([&] { return !l.gateway.closeCodes.isEmpty(); }));
    // The end marker is the last text before the close.
    EXPECT_EQ(l.gateway.texts.last(), "YOUDAO_ONETIME_ASR_STREAM_EOS");
    EXPECT_EQ(l.gateway.closeCodes, QList{QWebSocketProtocol::CloseCodeGoingAway});
    EXPECT_EQ(l.gateway.frames.size(), 2) << "the remainder is never sent on its own";
    EXPECT_TRUE(l.trace("stream closed").isEmpty());
}

TEST(R2T2Live, LateRepliesOfAStoppedStreamAreDropped)
{
    LiveListening l;
    l.begin();
    QWebSocket *old = l.gateway.peers.last();
    l.live.stop();
    // Sent after stop() but before the event loop has run the close, so the reply arrives on a
    // stream that is already given up.
    old->sendTextMessage(R"({"text":"late"})");
    ASSERT_TRUE(runUntil([&] { return !l.gateway.closeCodes.isEmpty(); }));
    l.live.push(tapBuffer());
    // Gives a wrongly sent frame or a late callback the chance to show itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(l.partials.isEmpty());
    EXPECT_TRUE(l.trace("stream closed").isEmpty()) << "a close after the stop is no failure";
    EXPECT_FALSE(l.live.isStarted());
}

TEST(R2T2Live, AClosedStreamFailsOnceAndTheTurnGoesOn)
{
    LiveListening l;
    l.begin();
    l.gateway.peers.last()->close(QWebSocketProtocol::CloseCodeNormal);
    ASSERT_TRUE(runUntil([&] { return !l.trace("stream closed").isEmpty(); }));
    EXPECT_EQ(l.trace("stream closed"), QStringList{"status r2t2 stream closed, no direct fallback (0.21)"});
    EXPECT_TRUE(l.live.isStarted()) << "the turn keeps listening without the stream";
    // Enough sound for two frames, so an empty frame list means that sending has ceased, not that
    // a frame was still filling.
    for (int i = 0; i < 16; ++i)
        l.live.push(tapBuffer());
    l.live.stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(l.gateway.frames.isEmpty());
    // Neither the pushes nor the stop report the lost stream a second time.
    EXPECT_EQ(l.trace("stream closed").size(), 1);

    // A new turn opens a new stream.
    l.begin(8);
    EXPECT_EQ(l.gateway.peers.size(), 2);
}

TEST(R2T2Live, NoGatewayAddressOpensNothing)
{
    LiveListening l;
    // An address without a host. The key is otherwise good, so the address is the sole reason that
    // nothing opens.
    l.key.given.base = QStringLiteral("http://");
    // Calls the client directly, because the helper's begin() insists on a hello that cannot come
    // here.
    runTask(l.live.begin(3, [&](const QString &, bool, qint64) {}));
    EXPECT_TRUE(l.live.isStarted());
    l.live.push(tapBuffer());
    l.live.stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(l.gateway.peers.isEmpty());
    EXPECT_TRUE(l.trace("stream closed").isEmpty());
}
