/*
 * Runs R2T2Stream against a WebSocket server in the same process and checks both directions:
 * handshake, hello, audio frames and end text going out, transcript replies coming back. A test
 * opens a stream, sends audio and waits for finish, while the fake peer records messages and
 * answers from its reply lists. The peer lives on the test's own thread and answers only while the
 * event loop turns, which is why tasks go through run. Further tests cover refused keys,
 * redirects, absent peers and a stream destroyed midway.
 */
#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Voice/R2T2Hello.h"
#include "Voice/VoiceModelTab.h"
#include "Voice/R2T2Stream.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace {
// A loopback stand-in for the gateway: records what the desk sends, answers with replies
// after the hello and after the end text, then closes.
class FakeRecognizer : public QObject {
public:
    QWebSocketServer server{QStringLiteral("fake-recognizer"), QWebSocketServer::NonSecureMode};
    QByteArray authorization;
    QString path;
    QStringList texts;
    QList<QByteArray> frames;
    QStringList afterHello{R"({"text":"你"})"};
    // The failed reply must leave no trace in the transcript. The second, nested under msg with
    // reset set, replaces the earlier "你" instead of adding to it.
    QStringList afterEnd{R"({"status":"failed","text":"坏"})", R"({"msg":{"text":"你好。","reset":true}})"};
    // False keeps the connection open after the end text, so finish has to stop by its time limit.
    bool closeAtEnd = true;
    int connections = 0;

    FakeRecognizer()
    {
        // Port 0 lets the system pick a free port, which base() then reads back.
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            ++connections;
            QWebSocket *peer = server.nextPendingConnection();
            authorization = peer->request().rawHeader("Authorization");
            path = peer->requestUrl().path();
            connect(peer, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &m) { frames.append(m); });
            connect(peer, &QWebSocket::textMessageReceived, this, [this, peer](const QString &m) {
                texts.append(m);
                const bool end = m == VoiceModelTab::eosText;
                // The text is already appended here, so a size of 1 means the hello. The end text
                // gets afterEnd, and other texts get no reply.
                for (const QString &reply : end ? afterEnd : (texts.size() == 1 ? afterHello : QStringList()))
                    peer->sendTextMessage(reply);
                if (end && closeAtEnd)
                    peer->close();
            });
        });
    }
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()); }
};

template <typename T>
T run(QCoro::Task<T> task)
{
    // A task that takes over ten seconds is recorded as a failure; the timer can fire because
    // waitFor keeps the event loop turning.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { ADD_FAILURE() << "watchdog"; });
    watchdog.start(10000);
    return QCoro::waitFor(std::move(task));
}

QByteArray audio(qsizetype bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, out of step with sizes such as 256 or 1024, so shifted
    // or swapped pieces show up in a comparison.
    for (qsizetype i = 0; i < bytes; ++i)
        out[i] = char(i % 251);
    return out;
}
}

TEST(StreamSocket, HelloFramesAndEndReachThePeerAndRepliesFold)
{
    FakeRecognizer peer;
    R2T2Stream stream;
    QStringList seen;
    // Set before open, so the reply to the hello cannot be missed.
    stream.onTranscript = [&](const QString &t) { seen.append(t); };
    ASSERT_TRUE(run(stream.open({peer.base(), QStringLiteral("key-1/2"), QStringLiteral("REQ-1")})));

    // Three whole frames and 1000 bytes more make four frames, the last holding 1000 bytes of
    // sound and zeros for the rest. The cut at byte 4000 must not show in the received bytes.
    const QByteArray sound = audio(3 * VoiceModelTab::frameBytes + 1000);
    stream.sendAudio(sound.left(4000));
    stream.sendAudio(sound.mid(4000));
    const QString transcript = run(stream.finish(std::chrono::milliseconds(5000)));

    EXPECT_EQ(peer.authorization, QByteArray("Bearer key-1/2"));
    EXPECT_EQ(peer.path, QStringLiteral("/asr_stream_api_v1"));
    ASSERT_EQ(peer.texts.size(), 2);
    const auto hello = Json::parseObject(peer.texts.first().toUtf8());
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello, R2T2Hello::meta(QStringLiteral("key-1/2"), QStringLiteral("REQ-1")));
    EXPECT_EQ(peer.texts.last(), QStringLiteral("YOUDAO_ONETIME_ASR_STREAM_EOS"));

    ASSERT_EQ(peer.frames.size(), 4);
    QByteArray received;
    for (const QByteArray &frame : peer.frames) {
        EXPECT_EQ(frame.size(), VoiceModelTab::frameBytes);
        received += frame;
    }
    // the tail is padded with silence to a whole frame, nothing is lost
    EXPECT_EQ(received.left(sound.size()), sound);
    EXPECT_EQ(received.mid(sound.size()), QByteArray(received.size() - sound.size(), '\0'));

    EXPECT_EQ(transcript, QStringLiteral("你好。"));
    EXPECT_EQ(seen, (QStringList{"你", "你好。"}));
}

// The socket sets its Authorization itself: a key that would break the handshake's lines is
// refused before a byte goes out.
TEST(StreamSocket, AKeyWithAControlCharacterIsNeverSent)
{
    struct Case {
        const char *name;
        QString key;
    };
    const Case cases[] = {
        {"CR LF and a forged header", QStringLiteral("k\r\nX-Injected: 1")},
        {"a bare line feed", QStringLiteral("k\n")},
        {"a NUL", QStringLiteral("k") + QChar(0) + QStringLiteral("x")},
        {"DEL", QStringLiteral("k\x7f")},
        {"C1 next line", QStringLiteral("k") + QChar(0x85) + QStringLiteral("X-Injected: 1")},
    };
    // Shared by all the cases, so its connection count would betray a refused key that still got
    // through.
    FakeRecognizer peer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        R2T2Stream stream;
        EXPECT_FALSE(run(stream.open({peer.base(), c.key, QStringLiteral("REQ-1")})));
    }
    // A good key still opens, and it is the only connection the peer saw.
    R2T2Stream stream;
    EXPECT_TRUE(run(stream.open({peer.base(), QStringLiteral("k-1"), QStringLiteral("REQ-1")})));
    // Lets the peer handle connections still waiting in the event queue before they are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(peer.connections, 1);
    EXPECT_EQ(peer.authorization, QByteArray("Bearer k-1"));
}

// The socket opens outside the HTTP client, with the key in its handshake: a redirect to
// another origin is not followed.
TEST(StreamSocket, TheKeyNeverFollowsARedirectToAnotherOrigin)
{
    // The two servers listen on different ports, and the port is part of an origin.
    LoopbackHttpServer elsewhere;
    LoopbackHttpServer gateway;
    for (const QByteArray &scheme : {QByteArray("ws"), QByteArray("http")}) {
        SCOPED_TRACE(scheme.toStdString());
        const QString target = QString::fromLatin1(scheme) + QStringLiteral("://127.0.0.1:%1/asr_stream_api_v1").arg(elsewhere.port());
        gateway.route("GET", "/asr_stream_api_v1", HttpResponse::redirect(target, 307));
        R2T2Stream stream;
        EXPECT_FALSE(run(stream.open({gateway.baseUrl() + QStringLiteral("/v1"), QStringLiteral("k-1"), QStringLiteral("REQ-1")})));
    }
    ASSERT_EQ(gateway.requests().size(), 2);
    EXPECT_EQ(gateway.requests().first().header("authorization"), QByteArray("Bearer k-1"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(StreamSocket, WholeFramesOnlyAndNoPaddingWhenTheAudioFits)
{
    FakeRecognizer peer;
    R2T2Stream stream;
    ASSERT_TRUE(run(stream.open({peer.base(), QStringLiteral("k"), QStringLiteral("R")})));
    // Exactly two frames of sound must not bring a third frame of pure silence.
    stream.sendAudio(audio(2 * VoiceModelTab::frameBytes));
    (void)run(stream.finish(std::chrono::milliseconds(5000)));
    EXPECT_EQ(peer.frames.size(), 2);
}

TEST(StreamSocket, APeerThatStaysOpenIsLeftAfterTheQuietTime)
{
    FakeRecognizer peer;
    peer.closeAtEnd = false;
    // Without reset the text is appended: "你" from the hello reply plus "好" gives "你好".
    peer.afterEnd = {R"({"text":"好"})"};
    R2T2Stream stream;
    ASSERT_TRUE(run(stream.open({peer.base(), QStringLiteral("k"), QStringLiteral("R")})));
    EXPECT_EQ(run(stream.finish(std::chrono::milliseconds(300))), QStringLiteral("你好"));
}

TEST(StreamSocket, NoSocketWithoutAnAddressOrAPeer)
{
    R2T2Stream stream;
    EXPECT_FALSE(run(stream.open({QStringLiteral("  "), QStringLiteral("k"), QStringLiteral("R")})));
    EXPECT_EQ(run(stream.finish(std::chrono::milliseconds(10))), QString());

    QWebSocketServer closed(QStringLiteral("closed"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close, since a closed server reports port 0. Afterwards nothing listens there
    // and the connection is refused.
    const quint16 port = closed.serverPort();
    closed.close();
    R2T2Stream refused;
    EXPECT_FALSE(run(refused.open({QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("k"),
                                   QStringLiteral("R"), std::chrono::milliseconds(2000)})));
}

TEST(StreamSocket, AStreamDroppedWhileFinishingGivesNothing)
{
    FakeRecognizer peer;
    peer.closeAtEnd = false;
    auto stream = std::make_unique<R2T2Stream>();
    ASSERT_TRUE(run(stream->open({peer.base(), QStringLiteral("k"), QStringLiteral("R")})));
    // A QCoro task starts at the call, so finish is already waiting on the open peer when the
    // stream goes away. Its resumption must not touch the destroyed object.
    QCoro::Task<QString> finishing = stream->finish(std::chrono::milliseconds(300));
    stream.reset();
    EXPECT_EQ(run(std::move(finishing)), QString());
}
