/*
 * Exercises the desk's end of the link to a phone in real sockets and threads: dialling, greeting,
 * relayed requests, notes, pings and the ways a session ends. The fixture wires a
 * SessionLinkClient to PhoneSessionLink, either through a fake usbmuxd or straight to its port as
 * the adb forward would. Tests call make(), then bringUp(), and then drive both ends. The link's
 * clock moves only when a test advances it, so traced ages and round trips are exact, while waits
 * in runUntil() and exchange() take real time. A last test, outside the fixture, covers how the
 * desk finds its own name.
 */
#include "TransportKit.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Json.h"
#include "Support/PhoneSessionLink.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "TouchPad/PadCommand.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/SessionLinkWire.h"
#include "Transport/USBMux.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The port on the phone's side. The fake usbmuxd maps it to whatever local port phoneLink listens
// on, so this number itself is not opened on the test machine.
constexpr quint16 linkPort = 28280;
// Compared byte for byte with what exchange() returns, so Content-Length must stay equal to the
// body's size: {"ok":false,"error":"link timeout"} is 35 bytes, and so is the "link dropped" body
// below.
const QByteArray timeoutReply("HTTP/1.1 504 Link\r\nContent-Type: application/json\r\nContent-Length: 35\r\n"
                              "Connection: close\r\n\r\n{\"ok\":false,\"error\":\"link timeout\"}");
const QByteArray droppedReply("HTTP/1.1 502 Link\r\nContent-Type: application/json\r\nContent-Length: 35\r\n"
                              "Connection: close\r\n\r\n{\"ok\":false,\"error\":\"link dropped\"}");

QJsonObject note(qint64 epoch, qint64 seq, const QJsonArray &events, const QString &mode = QStringLiteral("camera"))
{
    return {{"epoch", epoch}, {"seq", seq}, {"events", events}, {"ui_mode", mode}};
}

QJsonArray taps(int count = 1)
{
    QJsonArray events;
    for (int i = 0; i < count; ++i)
        events.append(PadCommand::tap("pad").controlObject());
    return events;
}

// A body that does not parse becomes {"not":"json"} instead of being skipped, so the list keeps
// its length and a comparison shows which entry was bad.
QList<QJsonObject> objects(const QList<QByteArray> &bodies)
{
    QList<QJsonObject> out;
    for (const QByteArray &body : bodies)
        out.append(Json::parseObject(body).value_or(QJsonObject{{"not", "json"}}));
    return out;
}

// The desk's session link against the fake phone's link end, reached through the fake
// usbmuxd or the adb forward, on a clock only the test moves.
class SessionLink : public ::testing::Test {
protected:
    // threaded: the client will run start(); its pauses then only yield briefly.
    void make(bool threaded = true)
    {
        USBMux::Config u;
        u.socketPath = daemon.socketPath();
        u.handshakeTimeoutMs = answerPatienceMs;
        usb = std::make_unique<USBMux>(u);
        SessionLinkClient::Config c;
        // The callback reads adbUp at each call, so a test may flip it after make(). It is atomic
        // because the client's own thread may be the one asking.
        c.adb = {[this] { return adbUp.load(); }, phoneLink.port()};
        c.clock = time.clock;
        if (threaded)
            c.sleep = [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
        else
            c.sleep = [this](double seconds) { pauses.push_back(seconds); };
        c.pollWaitMs = 10;
        // Padded with spaces and a newline on purpose: the greeting test expects the name to reach
        // the phone trimmed.
        c.deskName = [] { return QStringLiteral("  书桌 desk\n"); };
        c.modeHeaderValue = [] { return QStringLiteral("1"); };
        client = std::make_unique<SessionLinkClient>(*usb, c);
        client->onNotice = [this](const QString &notice) { notices.append(notice); };
    }

    void plugIPhone() { daemon.plug({7, "A", "USB", {{linkPort, phoneLink.port()}}}); }

    // The ASSERT leaves only this helper when it fails, not the test that called it, so later
    // checks in that test still run.
    void bringUp()
    {
        client->start();
        ASSERT_TRUE(runUntil([this] { return client->isUp(); }, answerPatienceMs));
    }

    // Everything the phone sent before this answer has been handled once it returns.
    void flush()
    {
        const auto reply = client->exchange(ModeMenuHTTP::healthRequest(), answerPatienceSeconds);
        ASSERT_TRUE(reply && reply->startsWith("HTTP/1.1 200 OK"));
    }

    // One ping second: the desk pings and, when the phone answers, takes the pong.
    void tick(bool answered = true)
    {
        // Both values are taken before the clock moves. Read afterwards, the new ping might
        // already be counted and the wait below would then look for one more that never comes.
        const qsizetype pings = phoneLink.pings().size();
        const QString samples = QStringLiteral("(%1 pings)").arg(rttSamples + 1);
        time.advance(1.0);
        // Also stops when the link goes down, since no further ping may follow then.
        ASSERT_TRUE(runUntil([&] { return phoneLink.pings().size() > pings || !client->isUp(); }, answerPatienceMs));
        if (answered) {
            // Waiting for the sample count, and not just for the ping, makes sure the pong was
            // handled before the next step of the clock. Otherwise the round trip would measure a
            // second that the test added.
            ASSERT_TRUE(runUntil([&] { return client->statsLine().contains(samples); }, answerPatienceMs));
            ++rttSamples;
        }
    }

    // An answerer that returns nullopt sends no answer, which leaves the request pending on the
    // desk.
    static std::optional<QByteArray> silent(const QJsonObject &, const QByteArray &) { return std::nullopt; }

    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    PhoneSessionLink phoneLink{phone.port()};
    SteppedClock time;
    std::atomic<bool> adbUp{false};
    std::vector<double> pauses;
    QStringList notices;
    // Must equal the number of round trips the client has counted, because tick() waits for
    // exactly one more. A test that gets a pong counted by other means has to raise it by hand.
    int rttSamples = 0;
    std::unique_ptr<USBMux> usb;
    std::unique_ptr<SessionLinkClient> client; // last: ends its thread before the peers go
};

} // namespace

// Runs five dialling rounds on the test's own thread. Each round pauses once, and the pauses go 1,
// 1, 2, 3, 3 seconds. With no link, exchange() gives nullopt and not a made-up 504 or 502, so a
// caller can tell "never sent" from "sent and lost".
TEST_F(SessionLink, WithoutAPhoneNothingIsSentAndPausesGrow)
{
    make(false);
    for (int i = 0; i < 5; ++i)
        client->runOnce();
    EXPECT_EQ(pauses, std::vector<double>({1, 1, 2, 3, 3}));
    EXPECT_EQ(client->exchange(ModeMenuHTTP::healthRequest(), 1), std::nullopt);
    EXPECT_FALSE(client->isUp());
    EXPECT_EQ(phoneLink.connections(), 0);
    EXPECT_TRUE(traceLines(env).isEmpty()) << "a missing phone is quiet";
}

TEST_F(SessionLink, AnIPhoneOverUsbmuxdIsGreetedAndRelaysRequests)
{
    plugIPhone();
    make();
    bringUp();
    EXPECT_EQ(phoneLink.deskHellos(),
              QList<QJsonObject>({{{"v", 1}, {"desk", "mac"}, {"name", "书桌 desk"}, {"mode_menu", 1}, {"events", true}}}));
    EXPECT_EQ(client->peer().value("app"), "voze-phone");
    // The trace line may be written a little after isUp() turns true, hence the wait. With no pong
    // yet, both percentiles show as "-".
    ASSERT_TRUE(runUntil([&] { return !traceLines(env).isEmpty(); }));
    EXPECT_EQ(traceLines(env), QStringList{"status link up voze-phone 2.3"});
    EXPECT_EQ(client->statsLine(), "link stats: voze-phone 2.3 rtt p50 - p95 - ms (0 pings) drops 0 requests 0 "
                                   "pending 0 queued 0 B, 0 events");

    // The drain request travels over the link, is answered by the fake phone and comes back as a
    // raw HTTP response, so the ordinary TouchDrainClient parser can read it.
    phone.queue(PadCommand::tap("pad"));
    const auto drained = client->exchange(TouchDrainClient::request(), answerPatienceSeconds);
    ASSERT_TRUE(drained.has_value());
    EXPECT_TRUE(drained->startsWith("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n")) << drained->toStdString();
    EXPECT_EQ(TouchDrainClient::events(*drained), QList<PadCommand>{PadCommand::tap("pad")});

    const auto spoken = client->exchange(ModeMenuHTTP::post("/speech/speak", QJsonObject{{"text", "你好"}}), answerPatienceSeconds);
    ASSERT_TRUE(spoken.has_value());
    EXPECT_EQ(phone.spoken(), QStringList{"你好"});

    // Ids count up from 1 within the session. Only the method and path of the raw request go into
    // the meta, and the body travels beside it, unchanged.
    const QList<QJsonObject> metas = phoneLink.requests();
    ASSERT_EQ(metas.size(), 2);
    EXPECT_EQ(metas[0], QJsonObject({{"id", 1}, {"method", "GET"}, {"path", "/touch/drain"}, {"mode_desk", true}}));
    EXPECT_EQ(metas[1], QJsonObject({{"id", 2}, {"method", "POST"}, {"path", "/speech/speak"}, {"mode_desk", true}}));
    EXPECT_EQ(phoneLink.requestBodies().at(1), R"({"text":"你好"})");
    EXPECT_TRUE(client->statsLine().contains(" requests 2 pending 0 queued 0 B, "));
}

TEST_F(SessionLink, TheAdbForwardCarriesTheLinkOnlyWhileAnAndroidPhoneIsServed)
{
    // An iPhone whose link port refuses sends the client on to the forward.
    daemon.plug({7, "A", "USB", {}});
    make(false);
    client->runOnce();
    EXPECT_EQ(phoneLink.connections(), 0) << "no Android phone served: the forward is left alone";

    // The old client must go before make(), which replaces usb first and client second. The old
    // client was built on the old usb and would otherwise outlive it.
    client.reset();
    make();
    adbUp = true;
    bringUp();
    EXPECT_EQ(phoneLink.connections(), 1);
    flush();
}

// The clock stands still in this test, so the 0.05 s limit is real time. The request that timed
// out had id 1 and the next gets another id, so the late answer for id 1 matches nothing pending.
// The final "requests 1" shows that only the answered request is counted.
TEST_F(SessionLink, ASilentPhoneGivesALinkTimeoutAndItsLateAnswerIsDropped)
{
    plugIPhone();
    make();
    bringUp();
    phoneLink.setAnswerer(silent);
    EXPECT_EQ(client->exchange(ModeMenuHTTP::healthRequest(), 0.05), timeoutReply);

    phoneLink.sendFrame(SessionLinkWire::Answer, PhoneSessionLink::envelope({{"id", 1}, {"code", 200}}, "late"));
    phoneLink.setAnswerer({});
    const auto next = client->exchange(ModeMenuHTTP::healthRequest(), answerPatienceSeconds);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->startsWith("HTTP/1.1 200 OK")) << next->toStdString();
    EXPECT_FALSE(next->endsWith("late"));
    EXPECT_TRUE(client->statsLine().contains(" requests 1 pending 0 queued 0 B"));
}

TEST_F(SessionLink, ADropWakesEveryWaiterWithLinkDropped)
{
    plugIPhone();
    make();
    bringUp();
    phoneLink.setAnswerer(silent);
    std::array<std::optional<QByteArray>, 3> replies;
    std::vector<std::thread> waiters;
    for (auto &reply : replies)
        waiters.emplace_back([&] { reply = client->exchange(ModeMenuHTTP::healthRequest(), 60); });
    // All three requests must have reached the phone before it hangs up. A thread that called
    // exchange() after the drop could find no link and get nullopt in place of the 502 reply.
    ASSERT_TRUE(runUntil([&] { return phoneLink.requests().size() == 3; }));
    EXPECT_TRUE(client->statsLine().contains(" pending 3 queued "));

    QElapsedTimer woken;
    woken.start();
    phoneLink.hangUp();
    for (auto &waiter : waiters)
        waiter.join();
    EXPECT_LT(woken.elapsed(), 30'000) << "the waiters do not sit out their 60 s";
    for (const auto &reply : replies)
        EXPECT_EQ(reply, droppedReply);
    // The age is 0.0 s because the stepped clock was not advanced while the link was up, however
    // long the test really took.
    EXPECT_TRUE(runUntil([&] { return traceLines(env).contains("status link down after 0.0 s (eof)"); }))
        << traceLines(env).join('\n').toStdString();
    // The drop is counted once, not once per waiter, and the three requests that ended in 502 do
    // not add to "requests".
    EXPECT_TRUE(client->statsLine().contains(" drops 1 requests 0 pending 0 queued 0 B"));
}

// All cases share one session. Before each proper answer the phone sends a run of frames the desk
// must ignore, so every case also shows that the link survives them.
TEST_F(SessionLink, AnswerMetaFallsBackToStatus500AndJson)
{
    struct Case {
        const char *name;
        QJsonObject meta; // besides "id"
        QByteArray head;
    };
    const Case cases[] = {
        {"code and type given", {{"code", 201}, {"type", "text/plain"}}, "HTTP/1.1 201 Link\r\nContent-Type: text/plain\r\n"},
        {"no code", {{"type", "text/plain"}}, "HTTP/1.1 500 Link\r\nContent-Type: text/plain\r\n"},
        {"a code that is text", {{"code", "200"}}, "HTTP/1.1 500 Link\r\nContent-Type: application/json\r\n"},
        {"no type", {{"code", 200}}, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"},
        {"an empty type", {{"code", 404}, {"type", ""}}, "HTTP/1.1 404 Link\r\nContent-Type: application/json\r\n"},
    };
    plugIPhone();
    make();
    bringUp();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        phoneLink.setAnswerer([&](const QJsonObject &request, const QByteArray &) -> std::optional<QByteArray> {
            const QJsonValue id = request.value("id");
            // Broken answers first: each is ignored and the session goes on.
            phoneLink.sendFrame(SessionLinkWire::Answer, "ab");
            phoneLink.sendFrame(SessionLinkWire::Answer, SessionLinkWire::be32(99) + "{}");
            phoneLink.sendFrame(SessionLinkWire::Answer, PhoneSessionLink::envelope({{"id", QString::number(id.toInt())}}, "text id"));
            phoneLink.sendFrame(SessionLinkWire::Answer, PhoneSessionLink::envelope({{"id", 9999}}, "not pending"));
            // Frames the desk does not take from a phone: a request, an unknown type, a second hello.
            phoneLink.sendFrame(SessionLinkWire::Request, PhoneSessionLink::envelope({{"id", 1}, {"method", "GET"}}, ""));
            phoneLink.sendFrame(99, "later");
            // If this hello were taken, it would change peer() to "other" and raise the
            // newer-phone notice through its version 2. The checks after the loop look for both.
            phoneLink.sendFrame(SessionLinkWire::Hello, R"({"app":"other","v":2})");
            QJsonObject meta = c.meta;
            meta.insert("id", id);
            return PhoneSessionLink::envelope(meta, "body");
        });
        const auto reply = client->exchange(ModeMenuHTTP::healthRequest(), answerPatienceSeconds);
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->startsWith(c.head)) << reply->toStdString();
        EXPECT_TRUE(reply->endsWith("Content-Length: 4\r\nConnection: close\r\n\r\nbody")) << reply->toStdString();
    }
    EXPECT_TRUE(client->isUp());
    EXPECT_EQ(client->peer().value("app"), "voze-phone");
    // Lets anything still queued in the event loop run first, so that an empty list really means
    // no notice was raised.
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.isEmpty());
    // One "link up" line for five cases shows that the session was never dropped and dialled again
    // along the way.
    EXPECT_EQ(traceLines(env).filter("link up").size(), 1);
}

// takeBodies() hands over the notes with events once, in order of arrival. When there are none it
// gives the latest status with its events emptied, as often as it is asked. Each flush() is needed
// so that the notes sent before it have been handled.
TEST_F(SessionLink, NotesAreDeduplicatedAndTheLatestStatusIsKept)
{
    plugIPhone();
    make();
    bringUp();
    EXPECT_EQ(client->takeBodies(), QList<QByteArray>()) << "no note yet";

    const QJsonObject first = note(5, 1, taps());
    phoneLink.sendNote(first);
    // Differs from the first note in events and mode but has the same epoch and seq. The numbers
    // decide, so neither the extra tap nor "master" may show up below.
    phoneLink.sendNote(note(5, 1, taps(2), "master")); // a repeat: ignored entirely
    phoneLink.sendFrame(SessionLinkWire::Note, "[1,2]"); // not an object: ignored
    flush();
    EXPECT_EQ(objects(client->takeBodies()), QList<QJsonObject>{first});
    const QJsonObject snapshot = note(5, 1, {});
    EXPECT_EQ(objects(client->takeBodies()), QList<QJsonObject>{snapshot}) << "the status alone, events emptied";
    EXPECT_EQ(objects(client->takeBodies()), QList<QJsonObject>{snapshot}) << "and again until new events come";

    phoneLink.sendNote(note(5, 2, {}, "master")); // no events: the status only
    flush();
    EXPECT_EQ(objects(client->takeBodies()), QList<QJsonObject>{note(5, 2, {}, "master")});

    const QJsonObject unnumbered{{"events", taps()}, {"ui_mode", "camera"}};
    phoneLink.sendNote(unnumbered);
    phoneLink.sendNote(unnumbered); // seq 0 (absent) is always taken
    // Its seq of 1 is lower than the 2 already seen in epoch 5, yet it is taken because the epoch
    // differs. The second copy, with the same epoch and seq, is dropped.
    const QJsonObject nextRun = note(6, 1, taps());
    phoneLink.sendNote(nextRun); // a new epoch starts its own count
    phoneLink.sendNote(nextRun);
    flush();
    EXPECT_EQ(objects(client->takeBodies()), QList<QJsonObject>({unnumbered, unnumbered, nextRun}));
    EXPECT_EQ(objects(client->takeBodies()), QList<QJsonObject>{note(6, 1, {})});
}

// Sends 65 notes without taking any in between. The oldest gives way, so seq 2 to 65 remain, which
// is 64.
TEST_F(SessionLink, OnlyTheNewest64EventNotesAreKept)
{
    plugIPhone();
    make();
    bringUp();
    for (int seq = 1; seq <= 65; ++seq)
        phoneLink.sendNote(note(9, seq, taps()));
    flush();
    const QList<QJsonObject> kept = objects(client->takeBodies());
    ASSERT_EQ(kept.size(), 64);
    EXPECT_EQ(kept.first().value("seq"), 2);
    EXPECT_EQ(kept.last().value("seq"), 65);
}

TEST_F(SessionLink, PingsMeasureRoundTripsAndStatisticsAreTraced)
{
    plugIPhone();
    make();
    bringUp();
    tick();
    EXPECT_EQ(phoneLink.pings().first(), SessionLinkWire::pingPayload(double(time.ms) / 1000.0));

    // Pongs the phone makes up: from the future and 4 s old add nothing, 250 ms old counts.
    const double now = double(time.ms) / 1000.0;
    // Measured against now, these are round trips of -1 s, 4 s and 0.25 s. Only the last is kept,
    // as 250 ms.
    for (const double sent : {now + 1.0, now - 4.0, now - 0.25})
        phoneLink.sendFrame(SessionLinkWire::Pong, SessionLinkWire::pingPayload(sent));
    // The phone's own pings come back unchanged; one of the wrong size gets nothing.
    phoneLink.sendFrame(SessionLinkWire::Ping, "1234567");
    phoneLink.sendFrame(SessionLinkWire::Ping, "ABCDEFGH");
    flush();
    // The samples are now 0 ms from tick() and 250 ms from the made-up pong. The median of two is
    // the upper one, so p50 and p95 both read 250.0.
    EXPECT_TRUE(client->statsLine().contains(" rtt p50 250.0 p95 250.0 ms (2 pings) ")) << client->statsLine().toStdString();
    // Accounts for the made-up pong, which the client counted without a tick().
    ++rttSamples;
    ASSERT_TRUE(runUntil([&] { return !phoneLink.pongs().isEmpty(); }));
    EXPECT_EQ(phoneLink.pongs(), QList<QByteArray>{"ABCDEFGH"});

    // Runs 28 more seconds, which makes 29 with the first tick. One more reaches the 30 s mark.
    for (int second = 2; second < 30; ++second)
        tick();
    EXPECT_TRUE(traceLines(env).filter("link stats").isEmpty()) << "the first statistics come 30 s in";
    tick();
    ASSERT_TRUE(runUntil([&] { return !traceLines(env).filter("link stats").isEmpty(); }));
    // The 30 samples are 29 ticks and the made-up pong; the thirtieth tick's own pong is not in
    // yet when the line is written. One 250 ms value among 29 zeros lies above the 95th
    // percentile, so p95 is 0.0. The single request is the flush().
    EXPECT_EQ(traceLines(env).filter("link stats"),
              QStringList{"status link stats: voze-phone 2.3 rtt p50 0.0 p95 0.0 ms (30 pings) drops 0 requests 1 "
                          "pending 0 queued 0 B, 0 events"});
    EXPECT_TRUE(client->isUp());
}

// The last pong comes at second 1. Four unanswered ticks bring the clock to second 5, exactly 4 s
// of silence, and the link still holds. At second 6 the silence is 5 s and the link ends, so the
// limit is passed only above 4 s.
TEST_F(SessionLink, FourSilentSecondsEndTheLink)
{
    plugIPhone();
    make();
    bringUp();
    tick();
    phoneLink.setAnswersPings(false);
    for (int second = 1; second <= 4; ++second) {
        tick(false);
        ASSERT_TRUE(client->isUp()) << "second " << second;
        ASSERT_TRUE(traceLines(env).filter("link down").isEmpty()) << "second " << second;
    }
    // The fifth ends the link. The client dials again at once and may be up before this thread
    // looks, so the trace tells.
    time.advance(1.0);
    EXPECT_TRUE(runUntil([&] { return traceLines(env).contains("status link down after 6.0 s (silent 4 s)"); }))
        << traceLines(env).join('\n').toStdString();
}

TEST_F(SessionLink, AFrameOver16MiBEndsTheLink)
{
    plugIPhone();
    make();
    bringUp();
    // Only the five header bytes are sent, announcing 16,777,217 bytes. The link has to end on the
    // announced length alone, without waiting for a payload.
    phoneLink.send(QByteArray(1, char(SessionLinkWire::Note)) + SessionLinkWire::be32(16 * 1024 * 1024 + 1));
    ASSERT_TRUE(runUntil([&] { return traceLines(env).contains("status link down after 0.0 s (bad frame)"); }));
    // The client dials again and the phone greets it anew.
    ASSERT_TRUE(runUntil([&] { return phoneLink.deskHellos().size() == 2 && client->isUp(); }));
}

// Each case greets twice, once at bringUp() and once after the hang-up makes the client dial
// again. A newer phone therefore gives two notices and two trace lines, while an equal or absent
// version gives none.
TEST_F(SessionLink, APhoneNewerThanTheDeskIsNoticedAtEveryHello)
{
    struct Case {
        const char *name;
        QJsonObject hello;
        bool noticed;
    };
    const Case cases[] = {
        {"version 2", {{"app", "voze-phone"}, {"v", 2}}, true},
        {"version 1", {{"app", "voze-phone"}, {"v", 1}}, false},
        {"no version", {{"app", "voze-phone"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        // The trace keeps growing over the cases, so each one looks only at the lines after this
        // mark.
        const qsizetype mark = traceLines(env).size();
        phoneLink.setHello(c.hello);
        plugIPhone();
        make();
        bringUp();
        phoneLink.hangUp();
        ASSERT_TRUE(runUntil([&] { return phoneLink.deskHellos().size() >= 2 && client->isUp(); }));
        ASSERT_TRUE(runUntil([&] { return notices.size() == (c.noticed ? 2 : 0); }));
        runUntil([] { return false; }, 50); // nothing more is on its way
        EXPECT_EQ(notices, c.noticed ? QStringList(2, SessionLinkClient::newerPhoneNotice) : QStringList());
        EXPECT_EQ(traceLines(env).mid(mark).filter("status link version mismatch: " + SessionLinkClient::newerPhoneNotice).size(),
                  c.noticed ? 2 : 0);
        client.reset();
        phoneLink.hangUp();
    }
}

// The link counts as up only once the phone's hello has come. Until then pings already run, but
// exchange() gives nullopt and no request reaches the phone.
TEST_F(SessionLink, APhoneThatNeverGreetsIsNotUp)
{
    phoneLink.setHello(std::nullopt);
    plugIPhone();
    make();
    client->start();
    ASSERT_TRUE(runUntil([&] { return phoneLink.deskHellos().size() == 1; }));
    tick(); // pings are answered all the same
    EXPECT_FALSE(client->isUp());
    EXPECT_EQ(client->exchange(ModeMenuHTTP::healthRequest(), 1), std::nullopt);
    EXPECT_TRUE(phoneLink.requests().isEmpty());

    // A greeting that is no JSON object still brings the link up.
    phoneLink.sendFrame(SessionLinkWire::Hello, "not json");
    ASSERT_TRUE(runUntil([&] { return client->isUp(); }));
    EXPECT_EQ(client->peer(), QJsonObject());
    ASSERT_TRUE(runUntil([&] { return !traceLines(env).isEmpty(); }));
    // With an empty peer the name is shown as "?" and the version as nothing, which leaves the
    // trailing space.
    EXPECT_EQ(traceLines(env), QStringList{"status link up ? "});
}

TEST(SessionLinkName, ThePrettyNameElseTheHostName)
{
    struct Case {
        const char *name;
        QByteArray script; // the body of a stand-in hostnamectl; empty: there is none
        QString expected;  // empty: the machine's host name
    };
    const Case cases[] = {
        {"the pretty name, trimmed", R"(test "$1" = --pretty && printf '  小明的书桌 \n')", "小明的书桌"},
        {"no pretty name set", "exit 0", ""},
        {"a failing tool", "echo 'Failed to connect to bus' ; exit 1", ""},
        {"no tool at all", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const QString bin = env.root() + "/bin";
        QDir().mkpath(bin);
        if (!c.script.isEmpty()) {
            const QString tool = env.writeFile("bin/hostnamectl", "#!/bin/sh\n" + c.script + "\n");
            // The owner's execute permission is what lets the script be started by name.
            QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        env.set("PATH", bin + ":/usr/bin:/bin");
        // Leaves just the empty directory on PATH; with the system directories a real hostnamectl
        // could be found and the case would test something else.
        if (c.script.isEmpty())
            env.set("PATH", bin);
        const QString expected = c.expected.isEmpty() ? QSysInfo::machineHostName().trimmed() : c.expected;
        EXPECT_EQ(SessionLinkClient::localName(), expected);
    }
}
