/*
 * Steps the touch drain loop one poll at a time on the test's own thread and checks what it hands
 * on, how long it pauses and what it traces. The fake phone holds queued touch events and a mode;
 * the loop fetches them through the fake usbmuxd, through a port standing in for the adb forward,
 * or from notes on a running session link. The fixture's callbacks collect the results, and its
 * recorded pauses show the verdict on a poll: 0.15 s after a success, 0.4 s after a failure. A
 * test plugs a phone or sets the adb flag, builds the loop, then polls.
 */
#include "TransportKit.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/PhoneSessionLink.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "TouchPad/PadCommand.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/TouchDrainLoop.h"
#include "Transport/USBMux.h"

#include <QDir>
#include <QJsonArray>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr qint64 phoneId = 7;

// The drain loop run poll by poll from the test thread against the fake phone, over the
// fake usbmuxd or the adb forward; each pause moves the clock by its length.
class TouchDrain : public ::testing::Test {
protected:
    // Builds usb first because the loop is constructed on it. A test that calls this a second time
    // must reset the loop beforehand, or the old loop would outlive the USBMux it was given.
    void make(int replyTimeoutMs = answerPatienceMs)
    {
        USBMux::Config u;
        u.socketPath = daemon.socketPath();
        u.handshakeTimeoutMs = answerPatienceMs;
        usb = std::make_unique<USBMux>(u);
        TouchDrainLoop::Config c;
        // The flag is read through the lambda whenever the loop asks, so a test can bring the
        // Android phone up or down after the loop is built.
        c.adb = {[this] { return adbUp; }, phone.port()};
        c.clock = time.clock;
        // No real time passes here: the pause is noted and the stepped clock jumps by it, so ten
        // failed polls cover 4 s at once.
        c.sleep = [this](double seconds) {
            pauses.push_back(seconds);
            time.advance(seconds);
        };
        c.replyTimeoutMs = replyTimeoutMs;
        loop = std::make_unique<TouchDrainLoop>(*usb, c);
        loop->onEvents = [this](const QList<PadCommand> &batch) { events.append(batch); };
        loop->onMode = [this](const QString &mode) { modes.append(mode); };
        loop->onPeerLost = [this] { ++lost; };
    }

    // An iPhone whose control port leads to port.
    void plug(quint16 port) { daemon.plug({phoneId, "A", "USB", {{TouchDrainClient::port(), port}}}); }

    void polls(int count)
    {
        for (int i = 0; i < count; ++i)
            loop->runOnce();
    }

    qsizetype drainRequests() const
    {
        // The cast is needed because server() is not const; the requests are only read.
        const auto all = const_cast<FakePhone &>(phone).server().requests();
        return std::count_if(all.cbegin(), all.cend(), [](const HttpRequest &r) { return r.path() == "/touch/drain"; });
    }

    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    SteppedClock time;
    bool adbUp = false;
    std::vector<double> pauses;
    QList<QList<PadCommand>> events;
    QStringList modes;
    int lost = 0;
    std::unique_ptr<USBMux> usb;
    // Declared last so that it is destroyed first, while usb, the clock and the fakes it works
    // with still exist.
    std::unique_ptr<TouchDrainLoop> loop;
};

} // namespace

TEST_F(TouchDrain, AnIPhonesEventsAndModeArriveOverUsbmuxd)
{
    plug(phone.port());
    make();
    phone.queue(PadCommand::tap("pad"));
    phone.queue(PadCommand::scroll(-18, "pad"));
    // The first poll takes both queued events as one batch along with the mode; the second finds
    // nothing, and no empty batch is reported.
    polls(2);
    EXPECT_EQ(events, (QList<QList<PadCommand>>{{PadCommand::tap("pad"), PadCommand::scroll(-18, "pad")}}));
    EXPECT_EQ(modes, QStringList{"camera"}) << "an unchanged mode is reported once";
    EXPECT_EQ(pauses, std::vector<double>({0.15, 0.15})) << "an empty poll does not slow the loop";
    EXPECT_EQ(traceLines(env), QStringList{"status drain mode camera"});
    const HttpRequest last = phone.server().requests().last();
    EXPECT_EQ(last.target, "/touch/drain");
    EXPECT_EQ(last.header("connection"), "close");
}

TEST_F(TouchDrain, EveryPollClosesItsSocket)
{
    // Linux lists the process's open descriptors in this folder. What the listing itself adds is
    // the same in both counts, so it cancels out.
    const auto openFds = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    plug(phone.port());
    make();
    // The fakes open and close sockets of their own meanwhile; ten leaked ones stand out.
    polls(1);
    // The baseline comes after one finished poll, so anything the first poll sets up for good is
    // already counted.
    auto before = openFds();
    polls(10);
    EXPECT_TRUE(runUntil([&] { return openFds() <= before; })) << openFds() << " open, " << before << " before";

    // The second half covers the failing path: with the iPhone gone and adb up, the loop turns to
    // a port where nobody listens, and a refused connect must give back its socket too.
    daemon.unplug(phoneId);
    adbUp = true;
    phone.server().stop(); // the forward now refuses
    before = openFds();
    polls(10);
    EXPECT_TRUE(runUntil([&] { return openFds() <= before; })) << openFds() << " open, " << before << " before";
}

TEST_F(TouchDrain, AnAndroidPhoneIsPolledOnlyWhileServed)
{
    make();
    // With neither an iPhone nor adb there is nobody to ask, so the poll counts as failed and
    // pauses 0.4 s without sending a request.
    polls(1);
    EXPECT_EQ(drainRequests(), 0);
    EXPECT_EQ(pauses, std::vector<double>{0.4});

    adbUp = true;
    phone.queue(PadCommand::tap("pad"));
    polls(1);
    EXPECT_EQ(drainRequests(), 1);
    EXPECT_EQ(events, QList<QList<PadCommand>>{{PadCommand::tap("pad")}});
    EXPECT_EQ(modes, QStringList{"camera"});
}

TEST_F(TouchDrain, FailedPollsAreTracedAtTheFirstAndEveryTwentieth)
{
    make();
    // Misses 1 and 20 are written, so 39 polls leave two lines; the 40th adds the third, and
    // misses 41 to 59 add none.
    polls(39);
    EXPECT_EQ(traceLines(env), QStringList(2, "status drain dial miss"));
    polls(1);
    EXPECT_EQ(traceLines(env), QStringList(3, "status drain dial miss"));
    polls(19);
    EXPECT_EQ(traceLines(env).size(), 3);
    EXPECT_EQ(pauses, std::vector<double>(59, 0.4));
    EXPECT_EQ(lost, 0) << "a phone never seen is never lost";
}

TEST_F(TouchDrain, EveryTwentyFifthEmptyPollInARowIsTraced)
{
    plug(phone.port());
    make();
    // The first of these polls brings the mode but no events and still counts as empty, which is
    // why the line comes at poll 25 and not 26.
    polls(24);
    EXPECT_TRUE(traceLines(env).filter("poll empty").isEmpty());
    polls(1);
    EXPECT_EQ(traceLines(env).filter("poll empty"), QStringList{"status drain poll empty"});
    polls(10);
    phone.queue(PadCommand::tap("pad")); // events start the count again
    // One poll takes the tap and 24 empty ones follow. Had the tap not reset the count, the ten
    // empties before it would have brought the next line early.
    polls(1 + 24);
    EXPECT_EQ(traceLines(env).filter("poll empty").size(), 1);
    polls(1);
    EXPECT_EQ(traceLines(env).filter("poll empty").size(), 2);
}

TEST_F(TouchDrain, APhoneThatGoesAwayIsLostOnceFourSecondsAfterTheFirstMiss)
{
    plug(phone.port());
    make();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // This success ends the previous round's loss, so the mode is reported again and the next
        // loss can be announced.
        polls(1);
        ASSERT_EQ(modes.size(), round) << "after a loss the same mode counts as new";
        daemon.unplug(phoneId);
        polls(10); // misses at 0.0 s to 3.6 s after the first
        EXPECT_EQ(lost, round - 1);
        polls(1); // 4.0 s
        EXPECT_EQ(lost, round);
        polls(30);
        EXPECT_EQ(lost, round) << "said once until a poll succeeds";
        EXPECT_EQ(traceLines(env).filter("peer lost"), QStringList(round, "status drain peer lost"));
        plug(phone.port());
    }
    EXPECT_EQ(modes, QStringList({"camera", "camera"}));
}

TEST_F(TouchDrain, AModeThatEmptiesInBetweenIsReportedAgain)
{
    plug(phone.port());
    make();
    // An empty mode is not reported itself but clears the remembered one, so the second "camera"
    // is news while the second "master" is not.
    for (const char *mode : {"camera", "", "camera", "master", "master"}) {
        phone.setUiMode(mode);
        polls(1);
    }
    EXPECT_EQ(modes, QStringList({"camera", "camera", "master"}));
}

TEST_F(TouchDrain, OnlyAWholeReplyIsASuccessfulPoll)
{
    struct Case {
        const char *name;
        HttpResponse reply;
        bool succeeds;
        QList<QList<PadCommand>> events = {};
    };
    // The cut-short case sends this same batch, so its empty event list shows that events from a
    // partial reply are held back even when the JSON is complete.
    const QByteArray batch = R"({"events":[{"op":"tap","source":"pad"}],"ui_mode":"camera"})";
    const Case cases[] = {
        {"a whole reply", HttpResponse::json(200, batch), true, {{PadCommand::tap("pad")}}},
        {"cut short before its declared length",
         HttpResponse::raw({"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + batch}),
         false},
        {"no length, ended by the close", HttpResponse::raw({"HTTP/1.1 200 OK\r\n\r\n" + batch}), true,
         {{PadCommand::tap("pad")}}},
        {"a length that is no length", HttpResponse::raw({"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{}"}), false},
        {"a body that is no JSON object", HttpResponse::text(200, "[1,2]"), true},
        {"closed without a byte", HttpResponse::close(), false},
        {"never answered", HttpResponse::stall(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.route("GET", "/touch/drain", c.reply);
        // The same phone id is plugged anew so that its control port leads to this case's server.
        plug(server.port());
        // A reply that comes gets all the time it needs; one that fails is not waited for long.
        make(c.succeeds ? answerPatienceMs : 200);
        events.clear();
        pauses.clear();
        polls(1);
        EXPECT_EQ(pauses, std::vector<double>{c.succeeds ? 0.15 : 0.4});
        EXPECT_EQ(events, c.events);
        // The loop goes before its server stops and before the next make() replaces the USBMux
        // under it.
        loop.reset();
        server.stop();
    }
}

TEST_F(TouchDrain, WhileTheSessionLinkIsUpItsNotesAreDrainedWithoutASocket)
{
    PhoneSessionLink phoneLink(phone.port());
    // The direct drain port is reachable as well, so the zero drain requests at the end show a
    // choice and not a lack of a route.
    daemon.plug({phoneId, "A", "USB", {{28280, phoneLink.port()}, {TouchDrainClient::port(), phone.port()}}});
    make();
    SessionLinkClient::Config c;
    // The link runs by itself after start(), so it pauses in real time instead of moving the
    // stepped clock the loop is measured on.
    c.sleep = [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    c.pollWaitMs = 10;
    c.deskName = [] { return QStringLiteral("desk"); };
    SessionLinkClient link(*usb, c);
    link.start();
    ASSERT_TRUE(runUntil([&] { return link.isUp(); }));
    loop->link = &link;

    polls(1);
    EXPECT_EQ(pauses, std::vector<double>{0.15}) << "no note yet is an empty success";
    EXPECT_TRUE(modes.isEmpty());

    const QJsonArray tap{PadCommand::tap("pad").controlObject()};
    // Both notes are fetched by one poll and joined into a single batch in order. The second
    // carries no mode, which leaves "camera" standing.
    phoneLink.sendNote({{"seq", 1}, {"events", tap}, {"ui_mode", "camera"}});
    phoneLink.sendNote({{"seq", 2}, {"events", tap}});
    ASSERT_TRUE(link.exchange(ModeMenuHTTP::healthRequest(), answerPatienceSeconds)); // the notes are in
    polls(1);
    EXPECT_EQ(events, (QList<QList<PadCommand>>{{PadCommand::tap("pad"), PadCommand::tap("pad")}}));
    EXPECT_EQ(modes, QStringList{"camera"});

    // A note without events still delivers its mode, and the callback for events stays silent, so
    // the batch count remains 1.
    phoneLink.sendNote({{"seq", 3}, {"events", QJsonArray()}, {"ui_mode", "master"}});
    ASSERT_TRUE(link.exchange(ModeMenuHTTP::healthRequest(), answerPatienceSeconds));
    polls(2); // the status snapshot alone, twice
    EXPECT_EQ(modes, QStringList({"camera", "master"}));
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(drainRequests(), 0) << "no direct poll while the link is up";
    // The link is local to this test and ends before the fixture does, so the loop pointing at it
    // has to go first.
    loop.reset();
}
