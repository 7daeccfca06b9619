/*
 * Exercises the control channel between desk and phone in both directions. Some tests connect a
 * loopback client that speaks JSON lines to the session's bound port and check what the desk sends
 * it. Others call the control's note methods directly, as if a report had arrived, and check the
 * session's link, chat, voice and settings. Delays run on the test's timeline, while socket
 * traffic is real and is waited for with runUntil.
 */
#include "Phone/PhoneConnect.h"
#include "Phone/PhoneControl.h"
#include "PhoneKit.h"
#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <poll.h>

#include <gtest/gtest.h>

namespace {

// The phone's end of the control channel, reading JSON lines.
struct Phone : LoopbackPeer {
    using LoopbackPeer::LoopbackPeer;
    // The newline ends the message; without it the desk would still be waiting for the rest of the
    // line.
    void say(const QByteArray &line) { (void)send(line + '\n'); }
    // Parses everything received so far on each call, so it can be polled. A line that is not a
    // JSON object becomes an empty one and is still counted.
    QList<QJsonObject> messages()
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : lines())
            out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QStringList ops()
    {
        QStringList out;
        for (const auto &m : messages())
            out << m.value(QStringLiteral("op")).toString();
        return out;
    }
};

const QHostAddress cable(QStringLiteral("127.0.0.1"));

// A booted session on loopback listeners, its phone controls on the test's timeline.
class PhoneControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = kit.config();
        config.clock = time.clock;
        config.stream.isCablePeer = [](const QHostAddress &peer) { return peer == cable; };
        config.phoneControl.after = time.after;
        // Records the reason instead of letting the desk read aloud, so a test can see both that a
        // fallback happened and why.
        config.phoneControl.fallBackFromPhoneSpeech = [this](const QString &ack) { fallbacks << ack; };
        config.phoneConnect.after = time.after;
        // The orientation gate (status, save, trace) is tested with its own feature.
        config.phoneControl.applyOrientation = [] {};
        config.phoneConnect.applyOrientation = [] {};
        session = kit.open(config);
        session->boot(QStringLiteral("launch"));
        // Boot can return before the listener is bound, and port would then give 0 to the
        // connecting phones.
        ASSERT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
        control = session->controller<PhoneControl>();
        ASSERT_NE(control, nullptr);
    }
    [[nodiscard]] quint16 port() const { return session->stream().boundControlPort(); }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }

    SessionKit kit;
    Timeline time;
    QStringList fallbacks;
    // Destroyed before the fallback list, timeline and kit, which its callbacks refer to.
    std::unique_ptr<SessionStore> session;
    PhoneControl *control = nullptr;
};

} // namespace

TEST(PhoneControlConfig, ClarityAndFrameRateAreSnappedAndThePadPresetTravels)
{
    // The first three values go into the settings; the rest is what the phone must be sent for
    // them.
    struct Case {
        const char *name;
        QString clarity;
        qint64 fps;
        QString preset;
        QString sentClarity;
        int sentFps;
        QString sentPreset;
        double swipe, scroll;
        qint64 hold;
        double gain;
    };
    // 27 lies midway between 24 and 30 and goes down to 24, while 28 goes to 30. Rates outside the
    // range are held at 10 and 30. A bare "720p" gains its bit rate, an unknown clarity becomes
    // "1080p8M", and an unknown preset is sent as "stable" with the numbers of that preset. In
    // that last case 15 fps is already valid and passes unchanged.
    const Case cases[] = {
        {"27 fps to 24", "1080p8M", 27, "stable", "1080p8M", 24, "stable", 35, 8, 300, 1.5},
        {"28 fps to 30", "2k", 28, "fast", "2k", 30, "fast", 20, 4, 180, 2.4},
        {"60 fps held to 30", "4k", 60, "conservative", "4k", 30, "conservative", 56, 16, 480, 0.9},
        {"1 fps up to 10", "720p", 1, "stable", "720p4M", 10, "stable", 35, 8, 300, 1.5},
        {"unknown clarity and preset", "8k-ultra", 15, "wobbly", "1080p8M", 15, "stable", 35, 8, 300, 1.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeskSettings settings;
        settings.clarity = c.clarity;
        settings.fps = c.fps;
        settings.touchpadPreset = c.preset;
        settings.phoneFlip180 = true;
        const QJsonObject config = PhoneControl::liveConfig(settings, false);
        // Compares the whole object, so a missing, renamed or additional key fails too.
        EXPECT_EQ(config, (QJsonObject{{"op", "config"}, {"clarity", c.sentClarity}, {"fps", c.sentFps}, {"flip180", true},
                                       {"gravity", false}, {"touchpad_preset", c.sentPreset}, {"swipe_px", c.swipe},
                                       {"scroll_px", c.scroll}, {"hold_ms", c.hold}, {"gain", c.gain}}));
        // The restart key is there only when it is asked for; otherwise it is left out and not
        // sent as false.
        QJsonObject restart = config;
        restart.insert(QStringLiteral("restart"), true);
        EXPECT_EQ(PhoneControl::liveConfig(settings, true), restart);
    }
}

TEST_F(PhoneControlTest, AConnectingPhoneReadsTheCameraConfigFirst)
{
    session->records()->editSettings([](DeskSettings &s) {
        s.fps = 27;
        s.touchpadPreset = QStringLiteral("fast");
    });
    // Edited and announced before the phone connects, so the config it reads on connecting has to
    // carry these values and not the defaults.
    Q_EMIT session->events().settingsSaved();
    Phone phone(port(), "127.0.0.1");
    ASSERT_TRUE(runUntil([&] { return !phone.messages().isEmpty(); }));
    const QJsonObject first = phone.messages().first();
    // QJsonObject gives its keys sorted, hence the alphabetical list. There is no restart key
    // among them, so a connecting phone is not told to restart.
    EXPECT_EQ(first.keys(), (QStringList{"clarity", "flip180", "fps", "gain", "gravity", "hold_ms", "op", "scroll_px",
                                         "swipe_px", "touchpad_preset"}));
    // 27 fps is sent as 24, and the hold time of 180 ms is that of the "fast" preset.
    EXPECT_EQ(first.value("fps").toInt(), 24);
    EXPECT_EQ(first.value("hold_ms").toInt(), 180);
}

TEST_F(PhoneControlTest, TheModelKeyGoesOncePerCableConnectionAndNeverOverWifi)
{
    // The blank and the newline around the key must be gone when the phone receives it.
    session->start().apiKey = QStringLiteral(" sk-test-key-123456\n");
    session->records()->setKeyReady(true);
    {
        // The phone lives only in this block; leaving it closes the connection, which is how the
        // test unplugs the cable.
        Phone phone(port(), "127.0.0.1");
        ASSERT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
        phone.say(R"({"op":"hello"})");
        // The second hello on the same connection must not bring the key again.
        phone.say(R"({"op":"hello"})");
        ASSERT_TRUE(runUntil([&] { return trace("model_key trigger=hello").size() == 1; }));
        ASSERT_TRUE(runUntil([&] { return phone.ops().count("model_key") == 1; }));
        const auto keys = phone.messages();
        for (const auto &m : keys)
            if (m.value("op") == "model_key")
                EXPECT_EQ(m.value("key").toString(), QStringLiteral("sk-test-key-123456"));
    }
    // Waits until the desk has noticed the loss. Otherwise the next phone's wait for the channel
    // could be met by the old connection.
    ASSERT_TRUE(runUntil([&] { return !session->stream().networkControlUp(); }));
    {
        // A new cable connection is offered the key again.
        Phone again(port(), "127.0.0.1");
        ASSERT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
        again.say(R"({"op":"hello"})");
        ASSERT_TRUE(runUntil([&] { return again.ops().count("model_key") == 1; }));
    }
    ASSERT_TRUE(runUntil([&] { return !session->stream().networkControlUp(); }));
    Phone wifi(port(), "127.0.0.2");
    ASSERT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
    wifi.say(R"({"op":"hello"})");
    wifi.say(R"({"op":"hello"})");
    ASSERT_TRUE(runUntil([&] { return trace("model_key skip reason=wifi").size() == 1; }));
    // Searches the raw bytes, so the key would be found in any message and not just in one named
    // model_key.
    EXPECT_FALSE(wifi.received.contains("sk-test"));
    // One sending for each of the two cable connections and none for Wi-Fi. The waits above can
    // pass before a second hello is handled, so this count also catches a late repeat.
    EXPECT_EQ(trace("status model_key sent=1").size(), 2);
}

TEST_F(PhoneControlTest, AHelloWithoutAKeyTellsThePupilOncePerConnection)
{
    // The key counts as ready, yet no key text is set, which leads to the "empty" reason.
    session->records()->setKeyReady(true);
    // The start-up weekly key fetch has its own status line; let it settle first.
    ASSERT_TRUE(runUntil([&] { return !trace("status system-key prefetch").isEmpty(); }));
    Phone phone(port(), "127.0.0.1");
    ASSERT_TRUE(runUntil([&] { return session->stream().networkControlUp(); }));
    phone.say(R"({"op":"hello"})");
    phone.say(R"({"op":"hello"})");
    ASSERT_TRUE(runUntil([&] { return trace("model_key skip reason=empty").size() == 1; }));
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("手机端需要大模型密钥：请在设置里填写后重新连接"));
    ::poll(nullptr, 0, 50);
    // The pause gives the second hello time to arrive, and this call lets the desk handle it.
    // Without both, the count below could be taken too early to see a second line.
    QCoreApplication::processEvents();
    EXPECT_EQ(trace("model_key skip").size(), 1);
}

TEST_F(PhoneControlTest, SpeakAcksFollowTheReadingTheDeskHandedOver)
{
    auto &speech = session->speech();
    // Names the reading that the phone holds. Reports for another id, such as "other" below, must
    // change nothing.
    speech.phoneSpeakID = QStringLiteral("r1");
    control->notePhoneSpeakAck(QStringLiteral("other"), QStringLiteral("start"), {});
    EXPECT_FALSE(session->voice()->speaking());
    control->notePhoneSpeakAck(QStringLiteral("r1"), QStringLiteral("start"), {});
    EXPECT_TRUE(session->voice()->speaking());
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("手机播放中…"));

    // A stop that a new start follows within 0.8 s is a pause, not an end.
    control->notePhoneSpeakAck(QStringLiteral("r1"), QStringLiteral("stop"), {});
    time.advance(0.5);
    control->notePhoneSpeakAck(QStringLiteral("r1"), QStringLiteral("start"), {});
    // Now 1.5 s after the stop, well past its 0.8 s limit, so a timer that the new start had not
    // made void would have shown.
    time.advance(1.0);
    EXPECT_TRUE(fallbacks.isEmpty());
    // One that nothing follows hands the reading back to the desk.
    control->notePhoneSpeakAck(QStringLiteral("r1"), QStringLiteral("stop"), {});
    // 0.79 s and then 0.81 s after the stop, on either side of the limit.
    time.advance(0.79);
    EXPECT_TRUE(fallbacks.isEmpty());
    time.advance(0.02);
    EXPECT_EQ(fallbacks, QStringList{"stop"});
    EXPECT_EQ(trace("speak phone ack=").last(), QStringLiteral("status speak phone ack=stop"));

    control->notePhoneSpeakAck(QStringLiteral("r1"), QStringLiteral("fail"), QStringLiteral(" tts\nbusy "));
    // Checked without advancing the timeline: a failure falls back at once, unlike a stop. In the
    // trace the reason is trimmed and its line break becomes a space, so the entry stays on one
    // line.
    EXPECT_EQ(fallbacks.last(), QStringLiteral("fail"));
    EXPECT_EQ(trace("speak phone ack=").last(), QStringLiteral("status speak phone ack=fail reason=tts busy"));
    control->notePhoneSpeakAck(QStringLiteral("r1"), QStringLiteral("done"), {});
    // Only a finished reading is seen to clear the id here; the reports before it were still
    // accepted for "r1".
    EXPECT_FALSE(speech.phoneSpeakID.has_value());
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("手机播放完成"));
}

TEST_F(PhoneControlTest, AReadingThePhoneNeverConfirmsReturnsToTheDeskAfterSixSeconds)
{
    auto &speech = session->speech();
    struct Case {
        const char *name;
        QString ack; // what the phone says within the 6 s; empty: nothing
        bool fallsBack;
    };
    // Either a start or a done within the six seconds calls the watch off; only silence leads to a
    // fallback.
    const Case cases[] = {{"silent phone", {}, true}, {"started", "start", false}, {"finished", "done", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fallbacks.clear();
        // The cases share one session, so each begins with a neutral line and an empty fallback
        // list.
        session->chat()->setStatusLine(QStringLiteral("空闲"));
        speech.phoneSpeakID = QStringLiteral("r2");
        control->armPhoneSpeakWatch(speech.speechToken, QStringLiteral("r2"));
        time.advance(3);
        if (!c.ack.isEmpty())
            control->notePhoneSpeakAck(QStringLiteral("r2"), c.ack, {});
        // The watch is now 5.99 s old, and the next step takes it to 6.01 s.
        time.advance(2.99);
        EXPECT_TRUE(fallbacks.isEmpty());
        time.advance(0.02);
        EXPECT_EQ(fallbacks, c.fallsBack ? QStringList{"timeout"} : QStringList());
    }
    // A newer reading (a new token) makes an old watch moot.
    fallbacks.clear();
    session->chat()->setStatusLine(QStringLiteral("空闲"));
    speech.phoneSpeakID = QStringLiteral("r3");
    control->armPhoneSpeakWatch(speech.speechToken, QStringLiteral("r3"));
    // The id stays "r3" and only the token changes, so the token by itself has to be enough to
    // void the watch.
    speech.speechToken = QUuid::createUuid();
    time.advance(7);
    EXPECT_TRUE(fallbacks.isEmpty());
}

TEST_F(PhoneControlTest, ModeReportsAreTrimmedAndUnknownModesOnlyTraced)
{
    control->notePhoneMode(QStringLiteral(" camera \n"));
    EXPECT_EQ(session->phone().phoneMode, QStringLiteral("camera"));
    // An unknown mode gets its trace line but must not replace the "camera" stored before it.
    control->notePhoneMode(QStringLiteral("foo"));
    EXPECT_EQ(session->phone().phoneMode, QStringLiteral("camera"));
    // The camera report was followed: the computer owns the desk by the second one.
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("action=telemetry")),
              (QStringList{"status phone mode camera action=telemetry owner=none",
                           "status phone mode foo action=telemetry owner=computer"}));
}

TEST_F(PhoneControlTest, MenuDecisionsMoveTheBoardTheOwnerAndTheRememberedMode)
{
    // Opened first so that the closing of the drawer by the board can be seen.
    session->chat()->setChatOpen(true);
    control->noteModeCommit(QStringLiteral("extended"), QStringLiteral("phone"));
    EXPECT_TRUE(session->link()->phoneBoardActive());
    EXPECT_FALSE(session->chat()->chatOpen()) << "the board closes the drawer";
    EXPECT_EQ(session->link()->masterOwner(), MasterOwner::Phone);
    // The phone's word "extended" is remembered as "master", whereas "camera" further down keeps
    // its name.
    EXPECT_EQ(session->records()->settings().lastMode, QStringLiteral("master"));
    EXPECT_TRUE(session->phone().masterMenuWon);
    EXPECT_EQ(session->chat()->statusLine(), session->link()->linkStatus());

    // The opposite decision undoes the first: the board goes, the computer owns the desk and the
    // remembered mode changes.
    control->noteModeCommit(QStringLiteral("camera"), QStringLiteral("desktop"));
    EXPECT_FALSE(session->link()->phoneBoardActive());
    EXPECT_EQ(session->link()->masterOwner(), MasterOwner::Computer);
    EXPECT_EQ(session->records()->settings().lastMode, QStringLiteral("camera"));
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("电脑主控：回到摄像头画面"));

    // A cancel carries a winner as well, but it must leave the remembered mode alone. The owner
    // named in the last trace line of this test shows that the desk stays with the computer.
    control->noteModeCommit(QStringLiteral("cancel"), QStringLiteral("phone"));
    EXPECT_EQ(session->records()->settings().lastMode, QStringLiteral("camera"));
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("已取消。可以在设置里再选模式。"));
    const QStringList lines = traceLines(kit.env);
    EXPECT_TRUE(lines.contains(QStringLiteral("status phone board close chat")));
    EXPECT_EQ(lines.filter(QStringLiteral("status mode commit")),
              (QStringList{"status mode commit extended winner=phone", "status mode commit camera winner=desktop",
                           "status mode commit cancel winner=phone"}));

    // The computer owns and wants no board: a board picture is turned away with a trace.
    control->noteBoardFrame(QImage(64, 48, QImage::Format_RGB32));
    EXPECT_FALSE(session->link()->phoneBoardActive());
    EXPECT_EQ(traceLines(kit.env).last(), QStringLiteral("status board frame ignored owner=computer"));
}

TEST_F(PhoneControlTest, BoardPicturesInsideTheHoldOffAreDroppedSilently)
{
    // Entering the camera starts the hold-off, during which late board pictures are still to be
    // expected.
    session->controller<PhoneConnect>()->enterPhoneCamera();
    // Taken after the switch to the camera, so that its own trace lines do not count.
    const qsizetype mark = traceLines(kit.env).size();
    control->noteBoardFrame(QImage(64, 48, QImage::Format_RGB32));
    EXPECT_FALSE(session->link()->phoneBoardActive());
    // Unlike the picture turned away for its owner in the test above, one inside the hold-off
    // leaves no line at all.
    EXPECT_EQ(traceLines(kit.env).mid(mark).filter(QStringLiteral("board")), QStringList());
}
