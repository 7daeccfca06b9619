/*
 * Follows a reading to the phone, first through the HTTP client alone and then through a whole
 * desk session. In the session a reading is tried over HTTP, then over the control channel if a
 * peer is connected, and otherwise ends with the no-link line. Acknowledgements are emitted by
 * hand and their time limit runs on a timeline that the test advances, so the order of send,
 * acknowledgement and advance decides the outcome. The USB tests dial through a private usbmuxd
 * and are skipped when it is not running.
 */
#include "PhoneLink/PhoneSpeechFallback.h"
#include "Speech/PhoneSpeech.h"
#include "Support/FakePhone.h"
#include "Support/Json.h"
#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"
#include "Support/PrivateUsbmuxd.h"
#include "Transport/ControlExchange.h"
#include "Transport/PhoneDial.h"
#include "Transport/USBMux.h"
#include "Voice/PhoneSpeechClient.h"
#include "VoiceDesk.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Said = PhoneSpeechClient::Result;

// The port is captured by value, so the client can be returned and kept after this call. It dials
// through the function when it has something to send.
PhoneSpeechClient loopbackClient(quint16 port)
{
    return PhoneSpeechClient({nullptr, [port] { return PhoneDial::loopback(port); }});
}

QString thousandCharacters()
{
    QString text;
    // Cycles through twenty neighbouring characters starting at 一. Each fits in one QChar, so
    // size() is the character count, 1000, and the cut to 800 can be read off directly.
    for (int i = 0; i < 1000; ++i)
        text += QChar(u'一' + i % 20);
    return text;
}

// A desk that reads with the phone: its phone speech service is a fake phone on loopback, its
// acknowledgement watch runs on the test's timeline, and its control channel is a loopback
// peer when the test connects one.
class PhoneReading : public ::testing::Test {
protected:
    // Order matters here: the timers go into the config before the session opens, the start-up is
    // waited out, and only then are the dial and the route set, so that start-up lines do not mix
    // with the readings' lines.
    void SetUp() override
    {
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        auto config = kit.config();
        // Puts the acknowledgement watch on the test's own clock; time.advance(6) then stands for
        // six seconds without a wait.
        config.phoneControl.after = time.after;
        // The connect flow's own status lines stay out of these readings.
        config.phoneConnect.after = connecting.after;
        session = kit.open(config);
        session->boot(QStringLiteral("launch"));
        ASSERT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
        // The start-up's weekly key fetch has shown its line: later lines are the readings'.
        ASSERT_TRUE(runUntil([&] { return session->records()->systemKeyTick() > 0; }));
        speech = session->controller<PhoneSpeech>();
        ASSERT_NE(speech, nullptr);
        const quint16 port = phone.port();
        speech->setDial([port] { return PhoneDial::loopback(port); });
        session->records()->editSettings([](DeskSettings &s) { s.ttsRoute = QStringLiteral("phone"); });
    }
    // Needs the control port that SetUp waited for. It returns once the session counts the peer as
    // connected, so a reading begun afterwards finds the channel up. A test that leaves this out
    // has no control channel to fall back on.
    void connectControl()
    {
        control = std::make_unique<LoopbackPeer>(session->stream().boundControlPort(), "127.0.0.1");
        ASSERT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
    }
    // Requires connectControl() first, since it reads from the peer. Lines that are not JSON
    // objects give an empty object and are passed over. The order to be silent is also a "speak"
    // message, with empty text, so it is counted too.
    QList<QJsonObject> speakMessages()
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : control->lines()) {
            const QJsonObject m = QJsonDocument::fromJson(line).object();
            if (m.value("op") == "speak")
                out << m;
        }
        return out;
    }
    void read(const QString &text)
    {
        session->controller<ReadAloud>()->speak(text, bubble);
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }
    // Counts the HTTP requests for silence that reached the fake phone; the order sent over the
    // control channel is seen in speakMessages() instead.
    [[nodiscard]] int silences()
    {
        int n = 0;
        for (const HttpRequest &r : phone.server().requests())
            n += r.path() == "/speech/silence";
        return n;
    }

    SessionKit kit;
    Timeline time;
    Timeline connecting; // never moved
    FakePhone phone;
    // Declared after the kit, the timelines and the fake phone, so it is destroyed while they
    // still exist.
    std::unique_ptr<SessionStore> session;
    PhoneSpeech *speech = nullptr;
    std::unique_ptr<LoopbackPeer> control;
    // The id handed to speak(); the session must report this same id while the reading lasts.
    QUuid bubble = QUuid::createUuid();
};

} // namespace

TEST(PhoneSpeechClient, TurnsThePhonesRepliesIntoResults)
{
    struct Case {
        const char *name;
        HttpResponse reply;
        bool ok;
        // Compared as the start of the error, because a byte count may follow; an empty string
        // demands that there is no error.
        QString error;
    };
    // The verdict comes from the "ok" value, which may be a boolean or a number. A pcm fallback is
    // still a success at this level; the session tests below show that the caller treats it as a
    // failed HTTP reading.
    const Case cases[] = {
        {"ok", HttpResponse::json(200, R"({"ok":true,"engine":"avspeech"})"), true, ""},
        {"ok as a number", HttpResponse::json(200, R"({"ok":1})"), true, ""},
        {"refused with a reason", HttpResponse::json(500, R"({"ok":false,"error":"tts busy"})"), false, "tts busy"},
        {"refused without one", HttpResponse::json(200, R"({"ok":0})"), false, "phone not ok"},
        {"pcm is still ok here", HttpResponse::json(200, R"({"ok":true,"fallback":"pcm"})"), true, ""},
        {"no JSON", HttpResponse::text(200, "speaking"), false, "phone body miss bytes="},
        {"closed without a byte", HttpResponse::close(), false, "phone body miss bytes=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.route("POST", "/speech/speak", c.reply);
        // The text is trimmed at both ends and the rate is rounded to hundredths, so 1.876 goes
        // out as 1.88.
        const Said r = loopbackClient(server.port()).speak(QStringLiteral("  你好\n"), 1.876, 2);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_TRUE(c.error.isEmpty() ? r.error.isEmpty() : r.error.startsWith(c.error)) << r.error.toStdString();
        // The body "speaking" is not empty, so the count after the prefix must be above zero,
        // unlike the row that closes without a byte.
        if (c.error == "phone body miss bytes=") {
            EXPECT_GT(r.error.mid(c.error.size()).toInt(), 0);
        }
        ASSERT_EQ(server.requests().size(), 1);
        // Comparing the whole object also catches a field that should not be sent.
        EXPECT_EQ(Json::parseObject(server.requests().first().body),
                  (QJsonObject{{"text", "你好"}, {"rate", 1.88}}));
    }
}

TEST(PhoneSpeechClient, BlankTextsLongTextsAndMissingPhones)
{
    LoopbackHttpServer server;
    server.route("POST", "/speech/speak", HttpResponse::json(200, R"({"ok":true})"));
    const PhoneSpeechClient client = loopbackClient(server.port());
    // Blank text is turned away before the dial, as the empty request list shows.
    EXPECT_EQ(client.speak(QStringLiteral(" \n"), 1, 1), (Said{false, {}, "没有要读的字"}));
    EXPECT_TRUE(server.requests().isEmpty());

    EXPECT_TRUE(client.speak(thousandCharacters(), 1, 2).ok);
    ASSERT_EQ(server.requests().size(), 1);
    // Of the 1000 characters, 800 are sent; the rest is cut without making the call fail.
    EXPECT_EQ(Json::string(*Json::parseObject(server.requests().first().body), "text")->size(), 800);

    // A dial that returns -1 and a client with no dial function end in the same result, so a
    // caller has one error to handle.
    EXPECT_EQ(PhoneSpeechClient({nullptr, [] { return -1; }}).speak("你好", 1, 1), (Said{false, {}, "phone dial miss"}));
    EXPECT_EQ(PhoneSpeechClient({}).exchange("GET /speech/silence HTTP/1.1\r\n\r\n", 0.6), (Said{false, {}, "phone dial miss"}));
}

TEST(PhoneSpeechClient, TheRealUsbmuxdWithoutAPhoneIsADialMiss)
{
    PrivateUsbmuxd daemon;
    // The test depends on a daemon that may not start on this machine, so its absence is a skip
    // and not a failure.
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();
    USBMuxConfig config;
    config.socketPath = daemon.socketPath();
    USBMux usb(config);
    // The mux is captured by reference and must outlive the client, hence its earlier declaration.
    // With no phone attached the dial fails and gives the same error as the -1 above.
    const PhoneSpeechClient client({nullptr, [&usb] { return ControlExchange::dialUSB(usb, 28284); }});
    EXPECT_EQ(client.speak(QStringLiteral("你好"), 1.5, 1), (Said{false, {}, "phone dial miss"}));
}

TEST_F(PhoneReading, ThePhoneReadsOverHttpAndAcknowledges)
{
    read(QStringLiteral("三加四等于七。"));
    ASSERT_TRUE(runUntil([&] { return status() == PhoneSpeech::httpLine; }))
        << status().toStdString() << traceLines(kit.env).join('\n').toStdString();
    EXPECT_EQ(phone.spoken(), QStringList{"三加四等于七。"});
    EXPECT_TRUE(session->voice()->speaking());
    EXPECT_EQ(session->voice()->speakingID(), bubble);
    // A missing id becomes an empty string, so the assertion below stops the test before an
    // acknowledgement is sent for nothing.
    const QString id = session->speech().phoneSpeakID.value_or(QString());
    ASSERT_FALSE(id.isEmpty());
    // The seven counts the characters of the sentence, its full stop included.
    EXPECT_EQ(trace("speak phone gate"), QStringList{"status speak phone gate=OK phone_route computer_silent chars=7"});
    EXPECT_EQ(trace("http="), QStringList{"status speak phone http=1 chars=7 engine=phone-native"});

    // The test plays the phone's part by emitting the acknowledgement under the id of the current
    // reading.
    Q_EMIT session->events().speakAck(id, QStringLiteral("start"), {});
    EXPECT_EQ(status(), "手机播放中…");
    // Seven seconds is past the six that end an unacknowledged reading in the next test, so the
    // start must have called the watch off.
    time.advance(7);
    EXPECT_TRUE(trace("ack-timeout").isEmpty()) << "a started reading is not timed out";
    Q_EMIT session->events().speakAck(id, QStringLiteral("done"), {});
    EXPECT_EQ(status(), "手机播放完成");
    EXPECT_FALSE(session->voice()->speaking());
}

TEST_F(PhoneReading, APcmReplyGoesOverTheControlChannelAndTimesOutWithoutTheDesk)
{
    // The phone accepts the request but cannot speak it itself. The desk therefore counts HTTP as
    // failed and turns to the control channel.
    phone.server().route("POST", "/speech/speak", HttpResponse::json(200, R"({"ok":true,"fallback":"pcm"})"));
    connectControl();
    read(thousandCharacters());
    ASSERT_TRUE(runUntil([&] { return !speakMessages().isEmpty(); }))
        << status().toStdString() << traceLines(kit.env).join('\n').toStdString();
    const QJsonObject sent = speakMessages().first();
    const QString id = session->speech().phoneSpeakID.value_or(QString());
    EXPECT_EQ(sent.value("id").toString(), id);
    // The same limit of 800 characters holds on the control channel.
    EXPECT_EQ(sent.value("text").toString().size(), 800);
    EXPECT_EQ(sent.value("rate").toDouble(), 1.5);
    // Nothing follows "err=" because the client saw a success; it was the pcm fallback that ruled
    // the reply out.
    EXPECT_EQ(trace("http=0"), QStringList{"status speak phone http=0 err="});
    // The peer can see the message before the desk has traced it, so the clock stays still until
    // the send is on record.
    ASSERT_TRUE(runUntil([&] { return !trace("send=1").isEmpty(); }));

    time.advance(6);
    EXPECT_EQ(trace("ack-timeout").size(), 1);
    EXPECT_EQ(status(), PhoneSpeechFallback::phoneFailStatus) << "the desk keeps silent";
    EXPECT_FALSE(session->voice()->speaking());
    // The count here is the full text of 1000 characters, although the message carried 800.
    EXPECT_EQ(trace("speak phone fail"),
              QStringList{"status speak phone fail ack=timeout phoneNative=1 allowMac=0 gate=OK phone_route computer_silent chars=1000"});
    // The second message is the order to be silent. It goes out on the control channel and, as
    // checked next, over HTTP as well, so the phone is reached by either road.
    ASSERT_TRUE(runUntil([&] { return speakMessages().size() == 2; }));
    EXPECT_EQ(speakMessages().last(), (QJsonObject{{"op", "speak"}, {"text", ""}}));
    ASSERT_TRUE(runUntil([&] { return silences() == 1; }));

    // The same reading failing again only traces and says so once more.
    speech->fallBackFromPhoneSpeech(QStringLiteral("fail"));
    EXPECT_EQ(trace("speak phone fail").size(), 2);
}

TEST_F(PhoneReading, WithoutAnyRouteToThePhoneTheReadingEndsAtOnce)
{
    // The reply cannot be parsed and no control peer was connected, so both roads are closed.
    phone.server().route("POST", "/speech/speak", HttpResponse::text(200, "not json"));
    read(QStringLiteral("读一句。"));
    ASSERT_TRUE(runUntil([&] { return status() == PhoneSpeechFallback::phoneNoLinkStatus; }))
        << status().toStdString() << traceLines(kit.env).join('\n').toStdString();
    // Four characters, the full stop included; link=0 records that there was no channel to send
    // on.
    EXPECT_EQ(trace("link=0"), QStringList{"status speak phone chars=4 link=0"});
    EXPECT_EQ(trace("ack=nolink").size(), 1);
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_FALSE(session->speech().phoneSpeakID.has_value());
}

TEST_F(PhoneReading, AFailedReadingAfterTheRoutesChangedMayUseTheDeskText)
{
    // The phone now refuses with "tts busy", which moves the reading to the control channel.
    phone.setSpeechWorks(false);
    connectControl();
    read(QStringLiteral("读一句。"));
    ASSERT_TRUE(runUntil([&] { return status() == PhoneSpeech::sentLine; }));
    EXPECT_EQ(trace("http=0"), QStringList{"status speak phone http=0 err=tts busy"});
    // The route changes after the text was sent but before the time limit. The same six seconds
    // that gave phoneFailStatus above now give failLine, so the settings are looked at when the
    // reading fails, not when it starts.
    session->records()->editSettings([](DeskSettings &s) { s.ttsRoute = QStringLiteral("computer"); });
    time.advance(6);
    EXPECT_EQ(status(), PhoneSpeech::failLine);
}

TEST_F(PhoneReading, AStopWhileThePhoneIsAskedDropsItsAnswer)
{
    // A complete, well-formed success: the JSON is 11 bytes, as Content-Length says. If it leaves
    // no trace, that is due to the stop and not to a bad reply.
    phone.server().route("POST", "/speech/speak",
                         HttpResponse::raw({"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"}, 300));
    read(QStringLiteral("读一句。"));
    // The stop has to fall between request and reply, so the request must have arrived first.
    ASSERT_TRUE(phone.server().waitForRequests(1));
    session->controller<ReadAloud>()->stopSpeaking();
    EXPECT_EQ(speech->requestsUnderWay(), 1) << "the stop did not wait for the phone";
    ASSERT_TRUE(runUntil([&] { return silences() == 1; }));
    // The checks below are for things that must not happen, so they wait until the reply has been
    // dealt with; earlier they would pass without proving anything.
    ASSERT_TRUE(runUntil([&] { return speech->requestsUnderWay() == 0; }));
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_FALSE(session->speech().phoneSpeakID.has_value());
    EXPECT_TRUE(trace("http=").isEmpty());
}

TEST(PhoneReadingUsb, NoPhoneOnTheRealUsbmuxdEndsWithTheNoLinkLine)
{
    PrivateUsbmuxd daemon;
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();
    USBMuxConfig usbConfig;
    usbConfig.socketPath = daemon.socketPath();
    USBMux usb(usbConfig);
    SessionKit kit;
    kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    auto config = kit.config();
    // No dial is set on the speech controller here, so the session finds the phone through this
    // mux. The mux is declared before the session and outlives it.
    config.usb = &usb;
    auto session = kit.open(config);
    // Here the speaker route sends the reading to the phone, where the fixture uses the voice
    // route; either setting is enough.
    session->records()->editSettings([](DeskSettings &s) { s.speakerRoute = QStringLiteral("phone"); });
    session->controller<ReadAloud>()->speak(QStringLiteral("读一句。"));
    ASSERT_TRUE(runUntil([&] { return session->chat()->statusLine() == PhoneSpeechFallback::phoneNoLinkStatus; }));
    EXPECT_EQ(traceLines(kit.env).filter("http=0"), QStringList{"status speak phone http=0 err=phone dial miss"});
}
