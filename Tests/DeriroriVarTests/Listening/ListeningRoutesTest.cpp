#include "ListenKit.h"

#include "Support/LoopbackPeer.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace {

// The gateway's streaming recognition on loopback: what the desk sent, and a way to answer.
struct StreamGateway {
    StreamGateway()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            QWebSocket *peer = server.nextPendingConnection();
            peer->setParent(&server);
            peers.append(peer);
            QObject::connect(peer, &QWebSocket::textMessageReceived, &server, [this](const QString &m) { texts.append(m); });
            QObject::connect(peer, &QWebSocket::binaryMessageReceived, &server,
                             [this](const QByteArray &m) { frames.append(m); });
        });
    }
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()); }
    void say(const QByteArray &json) { peers.last()->sendTextMessage(QString::fromUtf8(json)); }

    QWebSocketServer server{QStringLiteral("gateway"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket *> peers;
    QStringList texts;
    QList<QByteArray> frames;
};

} // namespace

// Without this computer's recogniser the catalogue's built-in choice is the gateway: the
// microphone's audio streams there, its transcript becomes the subtitle, and the release
// takes the subtitle because the draft box stays empty.
TEST(ListeningRoutes, TheGatewayStreamsTheTurnAndItsTranscriptIsSent)
{
    StreamGateway gateway;
    ListenKit k(true);
    k.recognizer->available = false;
    k.kit.env.set("RODAZA_GATEWAY_BASE", gateway.base());
    ASSERT_TRUE(runTask(k.kit.services->weeklyKey().remember(QStringLiteral("sk-week-7781"),
                                                           QDateTime::currentDateTimeUtc().addDays(7),
                                                           QStringLiteral("ok"), gateway.base())));
    k.mic.pcm = spokenPcm(QStringLiteral("三加四等于几"));
    k.mic.waitForGo = true; // the speech begins once the stream is open
    k.open();
    k.click();
    ASSERT_TRUE(runUntil([&] { return k.session->voice()->listening(); }));
    const qint64 turn = k.session->speech().voiceGeneration;
    ASSERT_TRUE(runUntil([&] { return !gateway.texts.isEmpty(); })) << "the hello";
    EXPECT_EQ(k.trace("r2t2"), QStringList{QStringLiteral("status r2t2 listen generation=%1").arg(turn)});
    k.lastMic()->go();
    ASSERT_TRUE(runUntil([&] { return k.lastMic()->fedAll(); }));
    // The speech is 16 kHz already: every whole 5,120-byte frame of it goes out.
    const int whole = int(qsizetype(k.lastMic()->delivered()) * 2048 / 5120);
    ASSERT_TRUE(runUntil([&] { return gateway.frames.size() == whole; }));
    EXPECT_TRUE(k.recognizer->tasks.isEmpty()) << "no recognition on this computer";

    gateway.say(R"({"msg":{"text":"三加四"}})");
    ASSERT_TRUE(runUntil([&] { return k.session->voice()->voiceSubtitle() == "三加四"; }));
    gateway.say(R"({"msg":{"text":"等于几"}})");
    ASSERT_TRUE(runUntil([&] { return k.session->chat()->input() == "三加四等于几"; }));
    EXPECT_EQ(k.listening->voiceDraft(), "");

    k.click();
    EXPECT_EQ(k.trace("voice send"), QStringList{"status voice send chars=6 text=三加四等于几"});
    ASSERT_TRUE(runUntil([&] { return gateway.texts.last() == "YOUDAO_ONETIME_ASR_STREAM_EOS"; }));
}

// The phone's dictation: the desk asks the phone to listen and never opens its microphone;
// the release ends the phone's listening.
TEST(ListeningRoutes, ThePhonesDictationListensOnThePhone)
{
    ListenKit k;
    k.open();
    k.session->boot(QStringLiteral("launch"));
    ASSERT_TRUE(runUntil([&] { return k.session->stream().boundControlPort() != 0; }));
    LoopbackPeer control(k.session->stream().boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(runUntil([&] { return k.session->stream().networkControlUp(); }));
    k.settings([](DeskSettings &s) { s.asrRoute = QStringLiteral("phone"); });
    const auto listens = [&] {
        QList<QJsonObject> out;
        control.drain();
        for (const QByteArray &line : control.lines()) {
            const QJsonObject m = QJsonDocument::fromJson(line).object();
            if (m.value("op") == "listen")
                out << m;
        }
        return out;
    };

    // The boot's key check may publish its own line before or after the click's.
    QStringList published;
    QObject::connect(k.session->chat(), &ChatState::statusLineChanged, k.session.get(),
                     [&] { published << k.status(); });
    k.click();
    ASSERT_TRUE(runUntil([&] { return listens().size() == 1; }));
    EXPECT_EQ(listens().first(), (QJsonObject{{"op", "listen"}, {"down", true}}));
    EXPECT_TRUE(published.contains(VoiceCascade::phoneASRRefuse)) << published.join(" | ").toStdString();
    EXPECT_FALSE(k.session->voice()->listening());
    EXPECT_EQ(k.lastMic(), nullptr);

    k.click(); // the button again ends the phone's listening
    ASSERT_TRUE(runUntil([&] { return listens().size() == 2; }));
    EXPECT_EQ(listens().last(), (QJsonObject{{"op", "listen"}, {"down", false}}));
    EXPECT_TRUE(k.session->speech().voiceTrigger.isEmpty());
}
