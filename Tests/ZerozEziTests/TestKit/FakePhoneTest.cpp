/*
 * Builds requests with the desk's own helpers, sends their bytes to a fake phone over loopback and
 * feeds the replies to the desk's readers, so both ends of a conversation are checked together.
 * Tests also reach into the phone directly, to queue commands, apply mode events or see what it
 * stored. The fixture's clock stands still unless a test moves it, which makes remaining times
 * exact.
 */
#include "PhoneLink/DeskPresence.h"
#include "PhoneLink/ModeMenu.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/PeerLogin.h"
#include "PhoneLink/PhoneBye.h"
#include "PhoneLink/PhoneSpeechHTTP.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Support/FakePhone.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "TouchPad/PadCommand.h"

#include <gtest/gtest.h>

// The desk's requests and readers against a phone on a real loopback socket.
class FakePhoneTest : public ::testing::Test {
protected:
    qint64 nowMs = 0;
    // The wall clock is a fixed instant plus nowMs and the other clock is nowMs itself, so one
    // assignment moves both. They read it through this.
    FakePhone phone{Clock{[this] { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + nowMs, Qt::UTC); },
                          [this] { return nowMs; }}};

    QByteArray send(const QByteArray &request) { return FakePhone::exchange(phone.port(), request); }
    std::optional<QJsonObject> ask(const QByteArray &request) { return ModeMenuHTTP::object(send(request)); }
};

TEST_F(FakePhoneTest, ModeMenuConversation)
{
    const std::optional<QJsonObject> health = ask(ModeMenuHTTP::healthRequest());
    ASSERT_TRUE(health);
    EXPECT_TRUE(ModeMenuHTTP::understandsMenu(*health));
    // With no offer open the phone still answers with an object; it is the offer inside that is
    // missing.
    EXPECT_EQ(ModeMenuHTTP::offer(*ask(ModeMenuHTTP::offerRequest())), std::nullopt);

    ModeMenuContext context;
    context.defaultMode = QStringLiteral("camera");
    context.display = QStringLiteral("none");
    const std::optional<QJsonObject> opened = ModeMenuHTTP::offer(*ask(ModeMenuHTTP::offerPost(QStringLiteral("retry"), context)));
    ASSERT_TRUE(opened);
    const ModeMenuHTTP::Offer offer = ModeMenuHTTP::Offer::read(*opened);
    EXPECT_EQ(offer.offerId, QStringLiteral("000000000001"));
    EXPECT_EQ(offer.state, QStringLiteral("open"));
    EXPECT_EQ(offer.reason, QStringLiteral("检测到数据线，电脑还没就绪")); // the desk says "cable"
    // The clock has not moved since the offer opened, so the full five seconds remain.
    EXPECT_EQ(offer.remainingMs, 5000);
    EXPECT_EQ(offer.defaultMode, QStringLiteral("camera"));
    EXPECT_TRUE(phone.modeView().restarted);

    const std::optional<QJsonObject> chosen =
        ModeMenuHTTP::result(*ask(ModeMenuHTTP::selectRequest(offer.offerId, QStringLiteral("master"), QStringLiteral("desktop"), true)));
    ASSERT_TRUE(chosen);
    const ModeMenuHTTP::Result result = ModeMenuHTTP::Result::read(*chosen);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.mode, QStringLiteral("master"));
    EXPECT_EQ(result.winner, QStringLiteral("desktop"));

    // The same offer is chosen again with another mode: the phone refuses it as late and the first
    // choice, master, stays the result.
    const ModeMenuHTTP::Result late = ModeMenuHTTP::Result::read(*ModeMenuHTTP::result(
        *ask(ModeMenuHTTP::selectRequest(offer.offerId, QStringLiteral("camera"), QStringLiteral("desktop"), true))));
    EXPECT_FALSE(late.accepted);
    EXPECT_EQ(late.reason, QStringLiteral("late"));
    EXPECT_EQ(ModeMenuHTTP::Result::read(*ModeMenuHTTP::result(*ask(ModeMenuHTTP::resultRequest()))).mode, QStringLiteral("master"));
}

TEST_F(FakePhoneTest, TimeOutSeenByTheDesk)
{
    // The events go straight into the phone, and the tick carries the 5000 ms itself, so nowMs
    // stays at 0. The result alone is read over the socket.
    phone.applyModeEvent({{QStringLiteral("e"), QStringLiteral("offer")}});
    phone.applyModeEvent({{QStringLiteral("e"), QStringLiteral("tick")}, {QStringLiteral("ms"), 5000}});
    const ModeMenuHTTP::Result result = ModeMenuHTTP::Result::read(*ModeMenuHTTP::result(*ask(ModeMenuHTTP::resultRequest())));
    EXPECT_EQ(result.winner, QStringLiteral("timeout"));
    EXPECT_EQ(result.reason, QStringLiteral("timeout"));
    EXPECT_EQ(result.mode, QStringLiteral("camera"));
}

TEST_F(FakePhoneTest, PresenceProbeCarriesTheWish)
{
    // The wish is made at the instant the fixture's clock starts from, and the probe comes 4 s
    // later.
    phone.presence().ask(QStringLiteral("master"), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    nowMs = 4000;
    const QByteArray reply = send(DeskPresence::request(QStringLiteral("mac"), QStringLiteral("小明 的手机")));
    EXPECT_TRUE(DeskPresence::httpResponseComplete(reply));
    EXPECT_EQ(DeskPresence::want(reply), QStringLiteral("master"));
    EXPECT_EQ(phone.presence().busyNow(QDateTime::fromMSecsSinceEpoch(1'700'000'004'000, Qt::UTC)), QStringLiteral("小明 的手机"));
    // The first probe took the wish with it, so the next one finds none.
    EXPECT_EQ(DeskPresence::want(send(DeskPresence::request(QStringLiteral("mac"), QString()))), std::nullopt);
}

TEST_F(FakePhoneTest, TouchDrainHandsOverEachBatchOnce)
{
    phone.queue(PadCommand::tap(QStringLiteral("pad")));
    phone.queue(PadCommand::sendText(QStringLiteral("第三题"), QStringLiteral("pad")));
    const QByteArray reply = send(TouchDrainClient::request());
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(TouchDrainClient::events(reply),
              (QList<PadCommand>{PadCommand::tap(QStringLiteral("pad")),
                                 PadCommand::sendText(QStringLiteral("第三题"), QStringLiteral("pad"))}));
    EXPECT_EQ(TouchDrainClient::phoneMode(reply), QStringLiteral("camera"));
    // An empty list, not nullopt: the second reply is well formed but has nothing left to hand
    // over.
    EXPECT_EQ(TouchDrainClient::events(send(TouchDrainClient::request())), QList<PadCommand>{});
}

TEST_F(FakePhoneTest, PeerLoginPullAndPush)
{
    const auto pull = [&] { return PeerLogin::parsePullPayload(TouchDrainClient::body(send(PeerLogin::pullRequest()))); };
    // A phone without a login still yields a grant, an empty one, so pull() can be dereferenced
    // below.
    EXPECT_EQ(pull(), PeerLogin::Grant::empty());
    const PeerLogin::Grant mine{QStringLiteral("student"), QStringLiteral("desk-token-1"), QStringLiteral("a@b.c"), 1700000000};
    EXPECT_EQ(PeerLogin::decide(mine.token, pull()->token, 0, pull()->issuedAt), PeerLogin::Action::Push);
    EXPECT_TRUE(PeerLogin::pushAccepted(ModeMenuHTTP::object(send(*PeerLogin::pushRequest(mine)))));
    EXPECT_EQ(pull(), mine);

    // The request is still built for the short token; the refusal comes from the phone, which
    // keeps the grant it had.
    PeerLogin::Grant shortToken = mine;
    shortToken.token = QStringLiteral("short");
    EXPECT_FALSE(PeerLogin::pushAccepted(ModeMenuHTTP::object(send(*PeerLogin::pushRequest(shortToken)))));
    EXPECT_EQ(phone.grant(), mine);
}

TEST_F(FakePhoneTest, GoodbyesAreAcknowledged)
{
    EXPECT_TRUE(PhoneBye::isAck(send(PhoneBye::postSessionByeRequest())));
    const QByteArray reply = send(PhoneBye::getByeRequest());
    EXPECT_TRUE(DeskPresence::httpResponseComplete(reply));
    EXPECT_TRUE(PhoneBye::isAck(reply));
    // Both forms of goodbye are counted, so the two requests above make 2.
    EXPECT_EQ(phone.goodbyes(), 2);
    // A path the phone does not serve answers 404, which is no acknowledgement.
    EXPECT_FALSE(PhoneBye::isAck(send(ModeMenuHTTP::get(QStringLiteral("/nope")))));
}

TEST_F(FakePhoneTest, SpeechRequests)
{
    EXPECT_TRUE(PhoneSpeechHTTP::isOK(PhoneSpeechHTTP::object(send(PhoneSpeechHTTP::speakRequest(QStringLiteral("你好"), 1.2)))));
    // From here on speaking fails, while play, listen and status below still answer OK. The
    // failure comes as a readable object with an error, and the failed text is not listed in
    // spoken().
    phone.setSpeechWorks(false);
    const std::optional<QJsonObject> failed = PhoneSpeechHTTP::object(send(PhoneSpeechHTTP::speakRequest(QStringLiteral("再见"), 1)));
    EXPECT_FALSE(PhoneSpeechHTTP::isOK(failed));
    EXPECT_EQ(Json::string(*failed, QStringLiteral("error")), QStringLiteral("tts busy"));
    EXPECT_EQ(phone.spoken(), QStringList{QStringLiteral("你好")});
    EXPECT_TRUE(PhoneSpeechHTTP::isOK(PhoneSpeechHTTP::object(send(PhoneSpeechHTTP::playRequest(QByteArray(1000, '\0'))))));
    EXPECT_TRUE(PhoneSpeechHTTP::isOK(PhoneSpeechHTTP::object(send(PhoneSpeechHTTP::listenRequest(QStringLiteral("pcm"), true)))));
    const std::optional<QJsonObject> status = PhoneSpeechHTTP::object(send(PhoneSpeechHTTP::statusRequest()));
    EXPECT_TRUE(PhoneSpeechHTTP::isOK(status));
    EXPECT_FALSE(PhoneSpeechHTTP::isSpeaking(status));
}

// Replies cut anywhere, even inside the head, read the same once the phone closes.
TEST_F(FakePhoneTest, FragmentedAndLengthlessReplies)
{
    const QByteArray body = R"({"events":[{"op":"help","source":"pad"}],"ui_mode":"camera"})";
    const QByteArray whole = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // Replaces the phone's own drain answer. The cuts fall after "HTTP/1.1 2", inside the status
    // code, and after 40 bytes, inside the content-type value.
    phone.server().route("GET", "/touch/drain", HttpResponse::raw({whole.left(10), whole.mid(10, 30), whole.mid(40)}, 20));
    EXPECT_EQ(TouchDrainClient::events(send(TouchDrainClient::request())),
              QList<PadCommand>{PadCommand::help(QStringLiteral("pad"))});

    // Without a content-length the head cannot say where the body ends, so it takes the closed
    // connection to tell.
    phone.server().route("GET", "/touch/drain", HttpResponse::raw({"HTTP/1.1 200 OK\r\n\r\n", body.left(5), body.mid(5)}, 20));
    const QByteArray lengthless = send(TouchDrainClient::request());
    EXPECT_EQ(TouchDrainClient::events(lengthless), std::nullopt);
    // The second argument tells the reader that the connection has closed, so what arrived is
    // taken as the whole body.
    EXPECT_EQ(TouchDrainClient::events(lengthless, true), QList<PadCommand>{PadCommand::help(QStringLiteral("pad"))});
}
