#include "Capture/FrameCodec.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Support/BoardStream.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/LiveProof.h"
#include "Support/LoopbackPeer.h"
#include "Support/PhoneSessionLink.h"
#include "Support/Printers.h"
#include "Support/SocketListener.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/SocketIO.h"
#include "Transport/StreamDesk.h"
#include "ToolStubs.h"
#include "TransportKit.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace {
// The cable is 127.0.0.1 (an adb reverse forward); a phone on the Wi-Fi is played by
// connecting from 127.0.0.2.
const QHostAddress cableHost(QStringLiteral("127.0.0.1"));
const char *const wifiSource = "127.0.0.2";

template <typename Pred>
bool waitFor(Pred pred, int ms = answerPatienceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::poll(nullptr, 0, 2);
    }
    return true;
}

using Peer = LoopbackPeer;

QByteArray op(const QByteArray &line)
{
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("op")).toString().toUtf8();
}

// Listeners on free loopback ports, unannounced.
StreamDesk::Config loopbackConfig()
{
    StreamDesk::Config config;
    config.bindAddress = QHostAddress::LocalHost;
    config.videoPort = 0;
    config.controlPort = 0;
    config.announce = false;
    return config;
}

struct Desk {
    std::mutex lock;
    QStringList events;
    std::atomic<bool> cablePicture{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::unique_ptr<StreamDesk> desk;
    SteppedClock time;
    explicit Desk(qsizetype lineCap = 32 * 1024 * 1024)
    {
        StreamDesk::Config config = loopbackConfig();
        config.clock = time.clock;
        config.isCablePeer = [](const QHostAddress &peer) { return peer == cableHost; };
        config.cableCarriesPicture = [this] { return cablePicture.load(); };
        config.controlLineCap = lineCap;
        desk = std::make_unique<StreamDesk>(nullptr, config);
        desk->onStatus = [this](const QString &t) { note(QStringLiteral("status ") + t); };
        desk->onControlReady = [this] { note(QStringLiteral("ready")); };
        desk->messages.onGesture = [this](const PadCommand &c) { note(QStringLiteral("gesture ") + c.logToken()); };
        desk->onFrame = [this](const QByteArray &jpeg) {
            note(QStringLiteral("frame ") + QString::fromLatin1(jpeg));
            // A frame named "hold" keeps the desk's thread busy until the test lets it go.
            if (jpeg == "hold")
                (void)released.wait_for(std::chrono::seconds(10));
        };
        desk->onDialRefused = [this](const QString &t) { note(QStringLiteral("notice ") + t); };
        desk->onDialRefusalOver = [this] { note(QStringLiteral("refusal over")); };
        desk->start();
        waitFor([this] { return desk->boundControlPort() != 0 && desk->boundVideoPort() != 0; });
    }
    void note(const QString &e)
    {
        const std::lock_guard guard(lock);
        events << e;
    }
    QStringList seen()
    {
        const std::lock_guard guard(lock);
        return events;
    }
    bool sees(const QString &e)
    {
        return waitFor([&] { return seen().contains(e); });
    }
};
}

TEST(StreamDesk, ControlConnectionGetsTheConfigThenReady)
{
    TestEnvironment env;
    Desk d;
    QJsonObject config{{"op", "config"}, {"fps", 24}};
    d.desk->setConfigObject(config);
    Peer phone(d.desk->boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(d.sees("ready"));
    ASSERT_TRUE(waitFor([&] { return phone.lines().size() == 1; }));
    EXPECT_EQ(phone.lines().first(), ControlMessages::line(config).chopped(1));
    EXPECT_TRUE(d.desk->networkControlUp());
}

TEST(StreamDesk, CableControlUpWritesConfigThenWakeThenReadyThenStatus)
{
    TestEnvironment env;
    Desk d;
    Peer phone(d.desk->boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(d.sees("ready"));
    QList<QByteArray> linesAtReady;
    d.desk->onControlReady = [&] {
        linesAtReady = phone.lines();
        d.note(QStringLiteral("ready"));
    };
    d.desk->beginPhoneWake(true);
    d.desk->usbControlUp();
    ASSERT_TRUE(d.sees("status 数据线控制已连"));
    QList<QByteArray> ops;
    for (const auto &l : linesAtReady)
        ops << op(l);
    EXPECT_EQ(ops, (QList<QByteArray>{"config", "config", "wake"}));
    const auto events = d.seen();
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"ready", "status 数据线控制已连"}));

    // The push was consumed: the next control-up writes no wake.
    d.desk->usbControlUp();
    ASSERT_TRUE(waitFor([&] { return phone.lines().size() == 4; }));
    EXPECT_EQ(op(phone.lines().last()), "config");
}

TEST(StreamDesk, CableWinsAgainstASecondConnection)
{
    TestEnvironment env;
    Desk d;
    Peer cable(d.desk->boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(d.sees("ready"));

    // A Wi-Fi phone cannot take the control channel from the cable.
    Peer intruder(d.desk->boundControlPort(), wifiSource);
    EXPECT_TRUE(intruder.closedByDesk());
    EXPECT_TRUE(traceLines(env).contains("status cable holds the control channel; dropping the Wi-Fi client"));
    d.desk->send({{"op", "focus"}});
    ASSERT_TRUE(waitFor([&] { return cable.lines().size() == 2; }));
    EXPECT_TRUE(intruder.received.isEmpty());

    // A newer cable connection replaces the older one: one connection per port.
    Peer again(d.desk->boundControlPort(), "127.0.0.1");
    EXPECT_TRUE(cable.closedByDesk());
    ASSERT_TRUE(waitFor([&] { return again.lines().size() == 1; }));

    // The picture: while the cable carries it, a Wi-Fi video client is dropped with no
    // status; the adb reverse client on loopback is taken.
    d.cablePicture = true;
    Peer wifiVideo(d.desk->boundVideoPort(), wifiSource);
    EXPECT_TRUE(wifiVideo.closedByDesk());
    EXPECT_TRUE(traceLines(env).contains("status cable is the picture path; dropping the Wi-Fi client"));
    EXPECT_FALSE(d.seen().contains("status 手机已连上画面"));
    Peer adbVideo(d.desk->boundVideoPort(), "127.0.0.1");
    EXPECT_TRUE(d.sees("status 安卓手机已连上画面（数据线）"));
    EXPECT_TRUE(d.desk->wifiPictureUp());

    // A USB frame ends a network picture, and is still delivered.
    d.desk->usbVideo("usbjpeg");
    EXPECT_TRUE(adbVideo.closedByDesk());
    EXPECT_TRUE(d.seen().contains("frame usbjpeg"));
    EXPECT_FALSE(d.desk->wifiPictureUp());
}

TEST(StreamDesk, WifiPeerGetsNoSecretsAndCannotDriveTheDeskUnlessPaired)
{
    TestEnvironment env;
    Desk d;
    {
        Peer wifi(d.desk->boundControlPort(), wifiSource);
        ASSERT_TRUE(d.sees("ready"));
        d.desk->send({{"op", "model_key"}, {"key", "sk-secret-1234"}});
        d.desk->send({{"op", "login"}, {"token", "account-token"}});
        d.desk->send({{"op", "still"}});
        ASSERT_TRUE(waitFor([&] { return wifi.lines().size() == 2; }));
        EXPECT_FALSE(wifi.received.contains("sk-secret"));
        EXPECT_FALSE(wifi.received.contains("account-token"));
        EXPECT_EQ(op(wifi.lines().last()), "still");

        wifi.send("{\"op\":\"tap\",\"source\":\"x\"}\n{\"op\":\"stop_all\",\"source\":\"x\"}\n");
        ASSERT_TRUE(d.sees("gesture stop_all x"));
        EXPECT_FALSE(d.seen().contains("gesture tap x"));
    }
    ASSERT_TRUE(waitFor([&] { return !d.desk->networkControlUp(); }));

    d.desk->setPairedWifiPeer(QHostAddress(QString::fromLatin1(wifiSource)));
    Peer paired(d.desk->boundControlPort(), wifiSource);
    ASSERT_TRUE(waitFor([&] { return d.desk->networkControlUp(); }));
    paired.send("{\"op\":\"tap\",\"source\":\"y\"}\n");
    EXPECT_TRUE(d.sees("gesture tap y"));
    // Paired or not, the key stays on the cable.
    d.desk->send({{"op", "model_key"}, {"key", "sk-secret-1234"}});
    d.desk->send({{"op", "focus"}});
    ASSERT_TRUE(waitFor([&] { return paired.lines().size() == 2; }));
    EXPECT_FALSE(paired.received.contains("sk-secret"));
}

// Anyone on the network can dial the video port. Only the peer the desk has paired with, the
// one whose control channel it serves, puts its picture on the board, in whichever order the
// phone dials; a stranger's frames are traced once and its dial never ends the phone's
// picture; the picture leaves the board when the pairing ends and comes back with a new one.
TEST(StreamDesk, OnlyThePairedWifiPeerPutsItsPictureOnTheBoard)
{
    struct Case {
        const char *name;
        bool videoFirst; // the phone dials its video channel before its control channel
    };
    for (const Case &c : {Case{"control first", false}, Case{"video first", true}}) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        Desk d;
        const char *const strangerSource = "127.0.0.3";
        const QString refusedLine = QStringLiteral("status video refused from unpaired wifi peer ");
        const QString strangerRefused = refusedLine + QLatin1String(strangerSource);
        const QString phoneRefused = refusedLine + QLatin1String(wifiSource);
        const QString linked = QStringLiteral("status 手机已连上画面");
        const QString lost = QStringLiteral("status 画面断开，等待手机再连");
        const auto frames = [&] { return d.seen().filter(QStringLiteral("frame ")); };

        // A stranger's ten frames: none reaches the board, and one trace line tells of them.
        {
            Peer stranger(d.desk->boundVideoPort(), strangerSource);
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(stranger.send(FrameCodec::encode("stranger")));
            ::shutdown(stranger.fd, SHUT_WR);
            EXPECT_TRUE(stranger.closedByDesk());
        }
        EXPECT_EQ(frames().size(), 0);
        EXPECT_FALSE(d.seen().contains(linked));
        EXPECT_FALSE(d.seen().contains(lost));
        EXPECT_FALSE(d.desk->wifiPictureUp());
        EXPECT_EQ(traceLines(env).count(strangerRefused), 1);

        // The phone pairs over its control channel.
        std::unique_ptr<Peer> video;
        if (c.videoFirst) {
            video = std::make_unique<Peer>(d.desk->boundVideoPort(), wifiSource);
            ASSERT_TRUE(video->send(FrameCodec::encode("early")));
            ASSERT_TRUE(waitFor([&] { return traceLines(env).contains(phoneRefused); }));
        }
        auto control = std::make_unique<Peer>(d.desk->boundControlPort(), wifiSource);
        ASSERT_TRUE(d.sees("ready"));
        if (!c.videoFirst)
            video = std::make_unique<Peer>(d.desk->boundVideoPort(), wifiSource);
        ASSERT_TRUE(d.sees(linked));
        ASSERT_TRUE(video->send(FrameCodec::encode("phone-1")));
        ASSERT_TRUE(d.sees("frame phone-1"));
        EXPECT_TRUE(d.desk->wifiPictureUp());

        // A stranger dialling in meanwhile is turned away at once; the phone's picture goes on.
        for (int attempt = 0; attempt < 3; ++attempt) {
            Peer stranger(d.desk->boundVideoPort(), strangerSource);
            (void)stranger.send(FrameCodec::encode("stranger"));
            EXPECT_TRUE(stranger.closedByDesk());
        }
        ASSERT_TRUE(video->send(FrameCodec::encode("phone-2")));
        ASSERT_TRUE(d.sees("frame phone-2"));
        EXPECT_EQ(traceLines(env).count(strangerRefused), 1);

        // The pairing ends with the control channel: the phone's frames stay off the board
        // until it pairs again.
        control.reset();
        ASSERT_TRUE(d.sees(lost));
        EXPECT_FALSE(d.desk->wifiPictureUp());
        ASSERT_TRUE(video->send(FrameCodec::encode("unpaired")));
        ASSERT_TRUE(waitFor([&] { return traceLines(env).count(phoneRefused) == (c.videoFirst ? 2 : 1); }));
        control = std::make_unique<Peer>(d.desk->boundControlPort(), wifiSource);
        ASSERT_TRUE(waitFor([&] { return d.seen().count(linked) == 2; }));
        ASSERT_TRUE(video->send(FrameCodec::encode("phone-3")));
        ASSERT_TRUE(d.sees("frame phone-3"));
        EXPECT_EQ(frames(), (QStringList{"frame phone-1", "frame phone-2", "frame phone-3"}));
    }
}

// The phone in use hangs up just as another phone dials, and the desk finds both at once: the
// phone that went is let go first, so the one dialling is served, and nobody is told of a
// refusal.
TEST(StreamDesk, APhoneDiallingAsThePhoneInUseHangsUpIsServed)
{
    TestEnvironment env;
    Desk d;
    auto control = std::make_unique<Peer>(d.desk->boundControlPort(), wifiSource);
    ASSERT_TRUE(d.sees("ready"));
    auto video = std::make_unique<Peer>(d.desk->boundVideoPort(), wifiSource);
    ASSERT_TRUE(d.sees(QStringLiteral("status 手机已连上画面")));
    ASSERT_TRUE(video->send(FrameCodec::encode("hold")));
    ASSERT_TRUE(d.sees("frame hold")); // the desk's thread is busy with the frame
    control.reset();
    video.reset();
    Peer next(d.desk->boundControlPort(), "127.0.0.3");
    d.release.set_value();
    ASSERT_TRUE(waitFor([&] { return next.lines().size() == 1; }))
        << traceLines(env).join(u'\n').right(2000).toStdString();
    EXPECT_EQ(op(next.lines().first()), "config");
    EXPECT_TRUE(traceLines(env).filter(QStringLiteral("control refused from")).isEmpty());
    EXPECT_TRUE(d.seen().filter(QStringLiteral("notice ")).isEmpty()) << "the pupil is told of no refusal";
}

// A phone streams over the Wi-Fi when a stranger at another address dials the control port,
// says hello and sends frames, and keeps dialling again: the phone in use keeps both channels,
// its picture and the still requests; the stranger is turned away at once, traced once and
// told on screen once. The pupil switches phones on purpose, or the phone goes; then the next
// phone to dial is served.
TEST(StreamDesk, AStrangersDialLeavesThePhoneInUseAlone)
{
    struct Case {
        const char *name;
        bool controlGap; // the stranger dials while the phone dials its control channel again
        bool switchOnPurpose; // the pupil picks another phone, rather than the phone going away
    };
    for (const Case &c : {Case{"while the phone streams", false, true},
                          Case{"while the phone re-dials its control channel", true, false}}) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        Desk d;
        const char *const strangerSource = "127.0.0.3";
        const QString linked = QStringLiteral("status 手机已连上画面");
        const QString lost = QStringLiteral("status 画面断开，等待手机再连");
        const QString refused = QStringLiteral("status control refused from wifi peer 127.0.0.3; the phone in use is 127.0.0.2");
        const auto frames = [&] { return d.seen().filter(QStringLiteral("frame ")); };

        auto control = std::make_unique<Peer>(d.desk->boundControlPort(), wifiSource);
        ASSERT_TRUE(d.sees("ready"));
        auto video = std::make_unique<Peer>(d.desk->boundVideoPort(), wifiSource);
        ASSERT_TRUE(d.sees(linked));
        ASSERT_TRUE(video->send(FrameCodec::encode("phone-1")));
        ASSERT_TRUE(d.sees("frame phone-1"));
        if (c.controlGap) {
            control.reset();
            ASSERT_TRUE(d.sees(lost));
        }

        for (int attempt = 0; attempt < 3; ++attempt) {
            Peer strangerControl(d.desk->boundControlPort(), strangerSource);
            (void)strangerControl.send(R"({"op":"hello","width":1920,"height":1080})" "\n");
            Peer strangerVideo(d.desk->boundVideoPort(), strangerSource);
            (void)strangerVideo.send(FrameCodec::encode("stranger"));
            EXPECT_TRUE(strangerControl.closedByDesk());
            EXPECT_TRUE(strangerVideo.closedByDesk());
            EXPECT_TRUE(strangerControl.received.isEmpty());
        }
        if (c.controlGap) {
            control = std::make_unique<Peer>(d.desk->boundControlPort(), wifiSource);
            ASSERT_TRUE(waitFor([&] { return d.seen().count(linked) == 2; }));
        }

        ASSERT_TRUE(video->send(FrameCodec::encode("phone-2")));
        ASSERT_TRUE(d.sees("frame phone-2"));
        d.desk->send({{"op", "still"}});
        ASSERT_TRUE(waitFor([&] {
            const auto lines = control->lines();
            return !lines.isEmpty() && op(lines.last()) == "still";
        }));
        EXPECT_TRUE(control->drain());
        EXPECT_TRUE(video->drain());
        EXPECT_TRUE(d.desk->networkControlUp());
        EXPECT_TRUE(d.desk->wifiPictureUp());
        EXPECT_EQ(frames(), (QStringList{"frame phone-1", "frame phone-2"}));
        EXPECT_EQ(d.seen().count(lost), c.controlGap ? 1 : 0);
        EXPECT_TRUE(d.seen().filter(QStringLiteral("1920×1080")).isEmpty());
        EXPECT_EQ(traceLines(env).filter(QStringLiteral("control refused from")), QStringList{refused});
        EXPECT_EQ(d.seen().filter(QStringLiteral("notice ")),
                  QStringList{QStringLiteral("notice ") + StreamDesk::dialRefusedNotice});
        EXPECT_EQ(d.seen().count(QStringLiteral("refusal over")), 0) << "the phone in use is the same";

        if (c.switchOnPurpose) {
            d.desk->dropForSwitch();
            EXPECT_TRUE(control->closedByDesk());
            EXPECT_TRUE(video->closedByDesk());
        } else {
            video.reset();
            ASSERT_TRUE(waitFor([&] { return d.seen().count(lost) == 2; }));
            control.reset();
            ASSERT_TRUE(waitFor([&] { return !d.desk->networkControlUp(); }));
        }
        Peer next(d.desk->boundControlPort(), strangerSource);
        ASSERT_TRUE(waitFor([&] { return next.lines().size() == 1; }));
        EXPECT_EQ(op(next.lines().first()), "config");
        // The refusal spoke of the phone that went: it is over, once.
        EXPECT_EQ(d.seen().count(QStringLiteral("refusal over")), 1);
    }
}

// While the phone streams, strangers at 450 addresses dial the control port, each once: every
// dial is turned away, but their refusal lines come out of the one share all peers but the phone
// in use hold together, so the trace tells one pause instead of 450 lines, the status line is
// told once, and the phone's picture and still requests carry on.
TEST(StreamDesk, DialsFromManyAddressesShareOneShareOfTheTrace)
{
    TestEnvironment env;
    Desk d;
    Peer control(d.desk->boundControlPort(), wifiSource);
    ASSERT_TRUE(d.sees("ready"));
    Peer video(d.desk->boundVideoPort(), wifiSource);
    ASSERT_TRUE(d.sees(QStringLiteral("status 手机已连上画面")));
    LiveProof::status(QStringLiteral("before the strangers"));

    constexpr int strangers = 450;
    constexpr int together = 8; // within the listener's backlog
    for (int first = 0; first < strangers; first += together) {
        std::vector<std::unique_ptr<Peer>> dials;
        for (int n = first; n < first + together; ++n) {
            const QByteArray source = QStringLiteral("127.0.%1.%2").arg(10 + n / 200).arg(n % 200 + 10).toLatin1();
            dials.push_back(std::make_unique<Peer>(d.desk->boundControlPort(), source.constData()));
        }
        for (const auto &dial : dials)
            ASSERT_TRUE(dial->closedByDesk());
    }

    ASSERT_TRUE(video.send(FrameCodec::encode("phone-after")));
    ASSERT_TRUE(d.sees("frame phone-after"));
    d.desk->send({{"op", "still"}});
    ASSERT_TRUE(waitFor([&] {
        const auto lines = control.lines();
        return !lines.isEmpty() && op(lines.last()) == "still";
    }));
    const QStringList lines = traceLines(env);
    EXPECT_TRUE(lines.contains(QStringLiteral("status before the strangers")));
    const qsizetype refused = lines.filter(QStringLiteral("status control refused from wifi peer ")).size();
    EXPECT_GT(refused, 0);
    EXPECT_LE(refused, ControlTraceBudget::othersBurst);
    EXPECT_EQ(lines.filter(QStringLiteral("status control trace paused for other peers")).size(), 1);
    // The status line is told once, not once for each stranger: the clock stood still meanwhile.
    EXPECT_EQ(d.seen().filter(QStringLiteral("notice ")).size(), 1);
    EXPECT_TRUE(d.desk->networkControlUp());
    EXPECT_TRUE(d.desk->wifiPictureUp());
}

// One peer on the network floods the control channel with short lines that are traced: the
// trace keeps what came before, and the peer's lines are traced within its share (a burst of
// 200, then 20 a second). The pause is told once however long the flood goes on, and the
// untraced lines are counted when it ends.
TEST(StreamDesk, OnePeersFloodOfTracedControlLinesLeavesTheEarlierTrace)
{
    constexpr int burst = 200;
    constexpr int perSecond = 20;
    constexpr int flood = 100000;
    struct Case {
        const char *name;
        QByteArray line;
        QString traced; // what the line's trace line holds
    };
    const Case cases[] = {
        {"focus acks", R"({"op":"focused"})", QStringLiteral("status focus_ack")},
        {"taps an unpaired peer may not make", R"({"op":"tap","source":"x"})", QStringLiteral("status control refused tap")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        Desk d;
        LiveProof::status(QStringLiteral("before the flood"));
        Peer wifi(d.desk->boundControlPort(), wifiSource);
        ASSERT_TRUE(d.sees("ready"));
        const auto send = [&](int count, const char *end) {
            QByteArray bytes;
            bytes.reserve((c.line.size() + 1) * count + 64);
            for (int i = 0; i < count; ++i)
                bytes += c.line + '\n';
            bytes += QByteArray(R"({"op":"stop_all","source":")") + end + "\"}\n";
            ASSERT_TRUE(wifi.send(bytes));
            ASSERT_TRUE(d.sees(QStringLiteral("gesture stop_all ") + QLatin1String(end)));
        };
        const auto count = [&](const QString &part) {
            const QStringList lines = traceLines(env);
            return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(part); });
        };
        const QString paused = QStringLiteral("status control trace paused peer=") + QLatin1String(wifiSource);

        send(flood, "first");
        EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status before the flood")));
        EXPECT_EQ(count(c.traced), burst);
        EXPECT_EQ(count(paused), 1);

        // A second later the flood goes on: still paused, and not told again.
        const QString resumed = QStringLiteral("status control trace resumed peer=") + QLatin1String(wifiSource);
        d.time.advance(1);
        send(100, "second");
        EXPECT_EQ(count(c.traced), burst);
        EXPECT_EQ(count(paused), 1);
        EXPECT_EQ(count(resumed), 0);

        // Quiet until the whole rate is back: the next line ends the pause with the count.
        d.time.advance(double(burst) / perSecond);
        send(100, "third");
        EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status before the flood")));
        EXPECT_EQ(count(c.traced), burst + 100);
        EXPECT_EQ(count(paused), 1);
        EXPECT_TRUE(traceLines(env).contains(resumed + QStringLiteral(" untraced=") + QString::number(flood - burst + 100)));
    }
}

TEST(StreamDesk, SendCompletesOnTheMainThreadWithTheTransportState)
{
    TestEnvironment env;
    Desk d;
    std::optional<bool> result;
    d.desk->send({{"op", "focus"}}, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);

    Peer phone(d.desk->boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(d.sees("ready"));
    result.reset();
    d.desk->send({{"op", "focus"}}, [&](bool ok) { result = ok; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
}

TEST(StreamDesk, SendsStillQueuedWhenTheDeskGoesReportFalse)
{
    TestEnvironment env;
    StreamDesk::Config config = loopbackConfig();
    auto desk = std::make_unique<StreamDesk>(nullptr, config);
    // Never started: nothing runs the queue, so both sends are still waiting.
    QList<bool> results;
    desk->send({{"op", "focus"}}, [&](bool ok) { results << ok; });
    desk->send({{"op", "still"}}, [&](bool ok) { results << ok; });
    desk->send({{"op", "still"}});
    desk.reset();
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (QList<bool>{false, false}));
}

TEST(StreamDesk, ASecondWifiVideoConnectionReplacesTheFirstWithoutADisconnectText)
{
    TestEnvironment env;
    Desk d;
    const QString linked = QStringLiteral("status 手机已连上画面");
    Peer control(d.desk->boundControlPort(), wifiSource);
    ASSERT_TRUE(d.sees("ready"));
    Peer first(d.desk->boundVideoPort(), wifiSource);
    ASSERT_TRUE(d.sees(linked));
    ASSERT_TRUE(first.send(FrameCodec::encode("one")));
    ASSERT_TRUE(d.sees("frame one"));
    // Half a frame is pending on the first connection when the second arrives.
    ASSERT_TRUE(first.send(FrameCodec::encode("lost").left(6)));

    Peer second(d.desk->boundVideoPort(), wifiSource);
    EXPECT_TRUE(first.closedByDesk());
    ASSERT_TRUE(waitFor([&] { return d.seen().count(linked) == 2; }));
    EXPECT_TRUE(d.desk->wifiPictureUp());
    // The new connection starts with an empty parser.
    ASSERT_TRUE(second.send(FrameCodec::encode("two")));
    ASSERT_TRUE(d.sees("frame two"));
    EXPECT_FALSE(d.seen().contains(QStringLiteral("status 画面断开，等待手机再连")));

    // The current one ending is what raises the text.
    SocketIO::closeFd(second.fd);
    EXPECT_TRUE(d.sees(QStringLiteral("status 画面断开，等待手机再连")));
    EXPECT_FALSE(d.desk->wifiPictureUp());
}

TEST(StreamDesk, TouchDrainBatchTracesEachCommandBeforeItsGesture)
{
    TestEnvironment env;
    Desk d;
    const QList<PadCommand> batch{PadCommand::tap(QStringLiteral("pad")), PadCommand::scroll(3, QStringLiteral("pad")),
                                  PadCommand::stopAll(QStringLiteral("pad"))};
    const auto drainLines = [&env] {
        QStringList drained;
        for (const auto &line : traceLines(env))
            if (line.startsWith(QStringLiteral("status drain ")))
                drained << line;
        return drained;
    };
    QList<qsizetype> drainLinesAtCall;
    QList<PadCommand> delivered;
    d.desk->messages.onGesture = [&](const PadCommand &c) {
        drainLinesAtCall << drainLines().size();
        delivered << c;
    };
    d.desk->touchDrained(batch);
    // The drain is the cable: its taps count although no Wi-Fi peer is paired.
    EXPECT_EQ(delivered, batch);
    EXPECT_EQ(drainLinesAtCall, (QList<qsizetype>{1, 2, 3}));
    QStringList expected;
    for (const auto &c : batch)
        expected << QStringLiteral("status drain ") + c.logToken();
    EXPECT_EQ(drainLines(), expected);
}

TEST(StreamDesk, StartRunsTheTouchDrainOfTheUsbPhoneIntoTheDesk)
{
    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    daemon.plug({7, "A", "USB", {{TouchDrainClient::port(), phone.port()}}});
    const auto usb = usbFor(daemon);
    SteppedClock time;
    StreamDesk::Config config = loopbackConfig();
    config.touchDrain.clock = time.clock;
    // Each pause moves the clock; the millisecond only keeps the loop from spinning.
    config.touchDrain.sleep = [&time](double seconds) {
        time.advance(seconds);
        ::poll(nullptr, 0, 1);
    };
    std::mutex lock;
    QList<PadCommand> gestures;
    QStringList modes;
    {
        StreamDesk desk(usb.get(), config);
        desk.messages.onGesture = [&](const PadCommand &c) {
            const std::lock_guard guard(lock);
            gestures << c;
        };
        desk.onPhoneMode = [&](const QString &mode) {
            const std::lock_guard guard(lock);
            modes << mode;
        };
        phone.setUiMode(QStringLiteral("camera"));
        phone.queue(PadCommand::tap(QStringLiteral("pad")));
        desk.start();
        ASSERT_TRUE(waitFor([&] {
            const std::lock_guard guard(lock);
            return !gestures.isEmpty() && !modes.isEmpty();
        }));
        EXPECT_NE(desk.modeLoop(), nullptr);
    }
    EXPECT_EQ(gestures, (QList<PadCommand>{PadCommand::tap(QStringLiteral("pad"))}));
    EXPECT_EQ(modes, (QStringList{QStringLiteral("camera")}));
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status drain ") + PadCommand::tap(QStringLiteral("pad")).logToken()));
}

TEST(StreamDesk, ModeMenuOffersWithTheAutoMenuUntilTheSessionSaysOtherwise)
{
    StreamDesk desk(nullptr, loopbackConfig());
    EXPECT_EQ(desk.modeContext(), (ModeMenuContext{true, QStringLiteral("auto"), QString(), QStringLiteral("none"), false}));
    const ModeMenuContext chosen{false, QStringLiteral("last"), QStringLiteral("camera"), QStringLiteral("present"), true};
    desk.setModeContext(chosen);
    EXPECT_EQ(desk.modeContext(), chosen);
    EXPECT_EQ(desk.modeLoop(), nullptr); // no USB client, no loop
}

TEST(StreamDesk, LineOverTheCapDropsThePeerAndLinesBeforeItCount)
{
    TestEnvironment env;
    Desk d(4096);
    Peer phone(d.desk->boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(d.sees("ready"));
    phone.send("{\"op\":\"stop_all\",\"source\":\"z\"}\n" + QByteArray(8192, 'a'));
    EXPECT_TRUE(phone.closedByDesk());
    EXPECT_TRUE(d.seen().contains("gesture stop_all z"));
    EXPECT_FALSE(d.desk->networkControlUp());
    EXPECT_TRUE(traceLines(env).contains("status control line over cap; dropping the peer"));
}

TEST(StreamDesk, WakeWindowChoosesTheTextsOfRefusalsAndReconnects)
{
    TestEnvironment env;
    Desk d;
    const QString waking = QStringLiteral("status 正在唤醒手机端，请稍等前台画面");
    const QString openApp = QStringLiteral("status 请打开 iPhone 上的voze（手机端）并保持前台");
    d.desk->usbRefused();
    d.desk->beginPhoneWake(false);
    d.time.advance(5);
    d.desk->usbRefused();
    d.desk->claimWakeStatus();
    d.desk->usbRefused(); // the session shows its own hint
    d.time.advance(8);
    d.desk->usbRefused();
    EXPECT_EQ(d.seen().mid(d.seen().size() - 3), (QStringList{openApp, waking, openApp}));

    // A reconnect writes the configuration first, then the text of the window.
    Peer phone(d.desk->boundControlPort(), "127.0.0.1");
    ASSERT_TRUE(d.sees("ready"));
    d.desk->beginPhoneWake(false);
    d.desk->reconnectUSB();
    ASSERT_TRUE(d.sees(QStringLiteral("status 正在唤醒 iPhone voze…")));
    EXPECT_EQ(phone.lines().size(), 2);
    d.time.advance(13);
    d.desk->reconnectUSB();
    EXPECT_TRUE(d.sees(QStringLiteral("status 正在连接 iPhone 实拍…")));
}

namespace {
// A pause that moves the clock instead of waiting; the millisecond only keeps the loop from
// spinning.
std::function<void(double)> stepping(SteppedClock &time)
{
    return [&time](double seconds) {
        time.advance(seconds);
        ::poll(nullptr, 0, 1);
    };
}

// A port the test holds with a listener of its own, as another program would.
struct HeldPort {
    int fd = -1;
    quint16 port = 0;
    HeldPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            SocketIO::closeFd(fd);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    void release() { SocketIO::closeFd(fd); }
};

QString describeFace(const ModeMenuFace &face)
{
    return face.phase == ModeMenuFace::Phase::Toast ? QStringLiteral("face toast ") + face.toast
                                                    : QStringLiteral("face ") + ModeMenuFace::toString(face.phase);
}
} // namespace

// What reaches the desk's callbacks, and whether each arrived on the main thread.
struct Heard {
    std::mutex lock;
    QStringList events;
    std::atomic<bool> offMain{false};
    void note(const QString &e, bool mustBeMain = true)
    {
        if (mustBeMain && QThread::currentThread() != QCoreApplication::instance()->thread())
            offMain = true;
        const std::lock_guard guard(lock);
        events << e;
    }
    QStringList seen()
    {
        const std::lock_guard guard(lock);
        return events;
    }
    bool sees(const QString &e, int ms = answerPatienceMs)
    {
        return waitFor([&] { return seen().contains(e); }, ms);
    }
};

// The desk started on a USB client of the fake daemon, with the fake phone's control port,
// session link and board behind it once plugged. Every loop runs on a clock of its own that
// only its pauses (or the test) move.
class CableDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        USBMux::Config u;
        u.socketPath = daemon.socketPath();
        u.handshakeTimeoutMs = answerPatienceMs;
        u.clock = usbTime.clock;
        u.sleep = stepping(usbTime);
        u.pollWaitMs = 20;
        usb = std::make_unique<USBMux>(u);
        config = loopbackConfig();
        config.sessionLink.clock = linkTime.clock;
        config.sessionLink.sleep = stepping(linkTime);
        config.touchDrain.clock = drainTime.clock;
        config.touchDrain.sleep = stepping(drainTime);
        config.modeMenu.clock = menuTime.clock;
        config.modeMenu.sleep = stepping(menuTime);
        config.modeMenu.linkTimeoutSeconds = 0.05;
        config.modeMenu.replyTimeoutMs = answerPatienceMs;
        config.touchDrain.replyTimeoutMs = answerPatienceMs;
        config.phoneBoard.clock = boardTime.clock;
        config.phoneBoard.sleep = stepping(boardTime);
        config.phoneBoard.readWaitMs = 20;
    }

    void start()
    {
        desk = std::make_unique<StreamDesk>(usb.get(), config);
        desk->onStatus = [this](const QString &t) { heard.note(QStringLiteral("status ") + t, false); };
        desk->onModeFace = [this](const ModeMenuFace &face) { heard.note(describeFace(face)); };
        desk->onModeCommit = [this](const QString &mode, const QString &winner) {
            heard.note(QStringLiteral("commit ") + mode + u' ' + winner);
        };
        desk->onModeTick = [this] { ++ticks; };
        desk->onPhoneBoard = [this](const QImage &picture) {
            boardDecodeMs = desk->lastPhoneBoardDecodeMs();
            heard.note(QStringLiteral("board %1x%2").arg(picture.width()).arg(picture.height()), false);
        };
        desk->onPhoneBoardQuiet = [this] { heard.note(QStringLiteral("board quiet"), false); };
        desk->onSilentPair = [this] { heard.note(QStringLiteral("silent pair")); };
        if (context)
            desk->setModeContext(*context);
        desk->start();
    }

    // The phone on the cable with the given phone ports mapped to local stand-ins.
    void plug(const QMap<quint16, quint16> &ports) { daemon.plug({7, "00008101-000A", "USB", ports}); }

    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    PhoneSessionLink link{phone.port()};
    SteppedClock usbTime, linkTime, drainTime, menuTime, boardTime;
    StreamDesk::Config config;
    std::optional<ModeMenuContext> context; // what the session says before the start
    Heard heard;
    std::atomic<int> ticks{0};
    std::atomic<double> boardDecodeMs{-1};
    std::unique_ptr<USBMux> usb;
    std::unique_ptr<StreamDesk> desk; // last: goes before the fakes it talks to
};

TEST(StreamDesk, AListenerWhosePortIsHeldWaitsAndOpensOnceItIsFree)
{
    TestEnvironment env;
    HeldPort held;
    ASSERT_GE(held.fd, 0);
    StreamDesk::Config config = loopbackConfig();
    config.videoPort = held.port;
    config.listenRetryMs = 20;
    config.isCablePeer = [](const QHostAddress &peer) { return peer == cableHost; };
    Heard heard;
    StreamDesk desk(nullptr, config);
    desk.onStatus = [&](const QString &t) { heard.note(QStringLiteral("status ") + t, false); };
    desk.onControlReady = [&] { heard.note(QStringLiteral("ready"), false); };
    desk.start();

    const QString port = QString::number(held.port);
    const QString waitLine = QStringLiteral("status listen_wait ") + port + u' ' + QString::fromLocal8Bit(std::strerror(EADDRINUSE));
    ASSERT_TRUE(waitFor([&] { return traceLines(env).contains(waitLine); }));
    // The other listener is not held up by it.
    ASSERT_TRUE(waitFor([&] { return desk.boundControlPort() != 0; }));
    Peer control(desk.boundControlPort(), "127.0.0.1");
    EXPECT_TRUE(heard.sees("ready"));
    // Several tries later: still waiting quietly, traced once, no failure text.
    ::poll(nullptr, 0, 150);
    EXPECT_EQ(desk.boundVideoPort(), 0);
    EXPECT_EQ(traceLines(env).filter(QStringLiteral("listen_")), QStringList{waitLine});
    EXPECT_TRUE(heard.seen().filter(QStringLiteral("没有打开")).isEmpty());

    held.release();
    ASSERT_TRUE(waitFor([&] { return desk.boundVideoPort() == held.port; }));
    EXPECT_TRUE(heard.sees(QStringLiteral("status 正在等 iPhone · ") + port));
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status slot4 listen ") + port + QStringLiteral(" bonjour=1")));
    desk.setPairedWifiPeer(QHostAddress(QString::fromLatin1(wifiSource)));
    Peer phone(held.port, wifiSource);
    EXPECT_TRUE(heard.sees(QStringLiteral("status 手机已连上画面")));
}

TEST_F(CableDesk, TheModeMenuReadsTheDesksContextAndReportsOnTheMainThread)
{
    // With the picture up the no-phone notice stays away...
    context = ModeMenuContext{true, QStringLiteral("auto"), {}, QStringLiteral("none"), true};
    start();
    ASSERT_TRUE(waitFor([&] { return ticks > 3; }));
    EXPECT_TRUE(heard.seen().filter(QStringLiteral("face")).isEmpty());
    // ...and comes once the session says the picture is gone.
    desk->setModeContext({true, QStringLiteral("auto"), {}, QStringLiteral("none"), false});
    ASSERT_TRUE(heard.sees(QStringLiteral("face noPeer")));

    plug({{TouchDrainClient::port(), phone.port()}});
    phone.applyModeEvent({{"e", "offer"}, {"cause", "launch"}, {"usb", "cable"}, {"display", "none"}});
    ASSERT_TRUE(waitFor([&] { return traceLines(env).filter(QStringLiteral("status mode menu health=1")).size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return heard.seen().endsWith(QStringLiteral("face hidden")); }));
    desk->modeLoop()->pick(QStringLiteral("camera"));
    EXPECT_TRUE(heard.sees(QStringLiteral("commit camera desktop")));
    EXPECT_TRUE(heard.sees(QStringLiteral("face toast 已进入「电脑主控」")));
    EXPECT_FALSE(heard.offMain);
}

TEST_F(CableDesk, PhoneBoardPicturesAndTheirQuietReachTheDeskWithTheDecodeTime)
{
    const BoardStream stream = BoardStream::make(QSize(320, 240), 5, 5, false);
    ASSERT_TRUE(stream.error.isEmpty()) << stream.error.toStdString();
    // Each connection to the board gets the pictures, then ends.
    SocketListener board([&](int fd) { (void)SocketIO::writeAll(fd, stream.annexB + QByteArray::fromHex("0000000109f0"), 5000); });
    plug({{28288, board.port()}});
    start();
    ASSERT_TRUE(heard.sees(QStringLiteral("board 320x240")));
    EXPECT_GT(boardDecodeMs.load(), 0.0);
    EXPECT_EQ(desk->lastPhoneBoardDecodeMs(), boardDecodeMs.load());
    EXPECT_FALSE(heard.seen().contains(QStringLiteral("board quiet")));
    // The phone goes: its board is quiet once the reader's pauses add up to the quiet time.
    daemon.unplug(7);
    ASSERT_TRUE(heard.sees(QStringLiteral("board quiet")));
    desk = nullptr;
    EXPECT_EQ(heard.seen().count(QStringLiteral("board quiet")), 1);
}

TEST_F(CableDesk, ANewerPhoneLinkIsToldAsADeskStatus)
{
    link.setHello(QJsonObject{{"app", "voze-phone"}, {"v", 2}});
    plug({{28280, link.port()}});
    start();
    EXPECT_TRUE(heard.sees(QStringLiteral("status ") + SessionLinkClient::newerPhoneNotice));
}

TEST_F(CableDesk, ASilentUsbPhoneIsToldOnTheMainThreadAndWokenWhenItsControlReturns)
{
    plug({{USBMux::videoPort, phone.channels().videoPort()}, {USBMux::controlPort, phone.channels().controlPort()}});
    start();
    ASSERT_TRUE(heard.sees(QStringLiteral("status 数据线控制已连")));
    const auto wakes = [&] {
        const auto lines = phone.channels().controlLines();
        return std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray &l) { return op(l) == "wake"; });
    };
    EXPECT_EQ(wakes(), 0);

    phone.channels().setAnswersPings(false);
    ASSERT_TRUE(waitFor([&] {
        usbTime.advance(0.5);
        return heard.seen().contains(QStringLiteral("silent pair"));
    }));
    EXPECT_FALSE(heard.offMain);
    // The USB client dials again; the control channel that comes back is woken.
    phone.channels().setAnswersPings(true);
    ASSERT_TRUE(waitFor([&] {
        usbTime.advance(0.2);
        return wakes() == 1;
    }));
    const QList<QByteArray> lines = phone.channels().controlLines();
    QList<QByteArray> sinceRedial;
    for (const auto &l : lines)
        if (op(l) != "ping")
            sinceRedial << op(l);
    EXPECT_EQ(sinceRedial.mid(sinceRedial.size() - 2), (QList<QByteArray>{"config", "wake"}));
}

TEST(StreamDesk, TheDeskMadeFromThePickRunsItsFirstAdbPassBeforeItListens)
{
    TestEnvironment env;
    AdbStub adb(env);
    adb.reply({"devices"}, "List of devices attached\nR5CT20\tdevice\n");
    // A cold adb server: "adb devices" answers only once the test lets it.
    adb.hold({"devices"});
    FakeUsbmuxd daemon;
    QSettings settings(env.root() + QStringLiteral("/pick.ini"), QSettings::IniFormat);
    PhonePick pick(settings);
    StreamDesk::Config config = loopbackConfig();
    config.usb.socketPath = daemon.socketPath();
    config.android.adb = adb.adb(60000);
    config.android.passEvery = std::chrono::hours(1);
    // Only the picture path is the adb side's to decide here.
    config.isCablePeer = [](const QHostAddress &peer) { return peer == cableHost; };
    auto desk = std::make_unique<StreamDesk>(pick, config);
    Heard heard;
    desk->onStatus = [&](const QString &t) { heard.note(QStringLiteral("status ") + t, false); };
    QObject context;
    bool started = false;
    desk->start();
    desk->whenStarted(&context, [&] {
        // The loops run, and they run on what the first pass found.
        EXPECT_TRUE(desk->android()->state().adbDeviceUp);
        started = true;
    });
    // The caller is not kept waiting for adb, and nothing listens or dials meanwhile.
    EXPECT_FALSE(desk->android()->state().hasScanned);
    ASSERT_TRUE(waitFor([&] { return adb.calls().contains(QStringLiteral("devices")); }));
    EXPECT_FALSE(started);
    EXPECT_EQ(desk->boundVideoPort(), 0);
    EXPECT_EQ(desk->sessionLink(), nullptr);
    EXPECT_TRUE(daemon.requests().isEmpty());

    adb.release({"devices"});
    ASSERT_TRUE(waitFor([&] { return desk->boundVideoPort() != 0; }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(adb.calls().contains(QStringLiteral("-s R5CT20 reverse tcp:47210 tcp:47210")));
    EXPECT_NE(desk->sessionLink(), nullptr);
    // Asked once the start is done, it runs at once.
    bool late = false;
    desk->whenStarted(&context, [&] { late = true; });
    EXPECT_TRUE(late);

    // The Android phone on the cable carries the picture: a Wi-Fi phone is turned away, the
    // phone's own reverse forward on loopback is taken.
    Peer wifi(desk->boundVideoPort(), wifiSource);
    EXPECT_TRUE(wifi.closedByDesk());
    EXPECT_TRUE(traceLines(env).contains("status cable is the picture path; dropping the Wi-Fi client"));
    Peer android(desk->boundVideoPort(), "127.0.0.1");
    EXPECT_TRUE(heard.sees(QStringLiteral("status 安卓手机已连上画面（数据线）")));

    // Picking another phone ends the network picture.
    pick.setPicked(QStringLiteral("other"));
    EXPECT_TRUE(android.closedByDesk());
    EXPECT_TRUE(traceLines(env).contains("status stream dropped for phone pick switch"));

    // Gone, the desk is no longer told of picks, nor asked for adb phones.
    desk.reset();
    pick.setPicked(QStringLiteral("again"));
    EXPECT_EQ(pick.currentTarget({}), PhoneLinkTarget::resolve(QStringLiteral("again"), {}, {}));
}
