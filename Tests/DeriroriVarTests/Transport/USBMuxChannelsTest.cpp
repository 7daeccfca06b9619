/*
 * Drives the desk's two USB channels, video and control, through dialling, pings, refusals,
 * unplugging and switching phones. In the fixture tests the test thread calls the loop's passes
 * itself, and a pause moves a test clock instead of waiting, so back-off and ping times can be
 * checked to the second. The fake daemon connects the desk to the fake phone's ports, while
 * callbacks and the trace record what the owner would see. A test plugs a phone, builds the
 * USBMux, opens both channels and then disturbs one side. The last test runs the real loop thread
 * in real time instead.
 */
#include "TransportKit.h"
#include "Capture/FrameCodec.h"
#include "Support/ChildProcess.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Json.h"
#include "Support/RunTask.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr qint64 pluggedPhoneId = 7;
const QByteArray jpeg("\xff\xd8 a small picture \xff\xd9");
// Compared byte for byte with the lines received, so it must match the fake phone's answer
// exactly; padded pongs are not counted by it.
const QByteArray pong(R"({"op":"pong"})");

// Monotonic time that moves only when the test, or a pause of the loop, moves it.
struct TestClock {
    // Atomic because some tests call into USBMux from other threads while the test thread moves
    // the time.
    std::atomic<qint64> ms{1'000'000};
    // Only the monotonic half is real; the wall-clock half yields an invalid date. The lambda
    // keeps a pointer to this struct, which the atomic member prevents from being copied or moved.
    Clock clock{[] { return QDateTime(); }, [this] { return ms.load(); }};
    // Rounds to whole milliseconds, so a pause such as 0.5 s adds exactly 500 and no fraction is
    // cut off.
    void advance(double seconds) { ms += qRound64(seconds * 1000); }
};

// The desk's USB channels driven pass by pass from the test thread, against the fake daemon
// and the fake phone, on a clock that only the test and the loop's pauses move.
class USBChannels : public ::testing::Test {
protected:
    // A port left out of the map is refused by the daemon. Whatever id or serial is given, the
    // ports lead to the one fake phone, so two plugged devices differ only in what the daemon is
    // asked for.
    FakeUsbmuxd::Device iphone(bool video = true, bool control = true, qint64 id = pluggedPhoneId,
                               const QString &serial = QStringLiteral("00008101-000A"))
    {
        FakeUsbmuxd::Device d{id, serial, QStringLiteral("USB"), {}};
        if (video)
            d.ports.insert(USBMux::videoPort, phone.channels().videoPort());
        if (control)
            d.ports.insert(USBMux::controlPort, phone.channels().controlPort());
        return d;
    }

    void make(qsizetype controlLineCap = 32 * 1024 * 1024)
    {
        USBMux::Config c;
        c.socketPath = daemon.socketPath();
        c.handshakeTimeoutMs = answerPatienceMs;
        c.clock = time.clock;
        // Back-off pauses take no real time: they are noted for the test and added to the clock,
        // so the next pass runs as if they had been waited out.
        c.sleep = [this](double seconds) {
            pauses.push_back(seconds);
            time.advance(seconds);
        };
        c.pollWaitMs = 20;
        c.controlLineCap = controlLineCap;
        // Target and adb state are looked up on each call, so a test can change the pick after the
        // USBMux is built.
        c.pickTarget = [this](const QStringList &) { return target; };
        c.adbDeviceUp = [this] { return adbUp; };
        usb = std::make_unique<USBMux>(c);
        usb->onVideo = [this](const QByteArray &payload) { frames.append(payload); };
        usb->onControl = [this](const QByteArray &line) { lines.append(line); };
        usb->onControlUp = [this] { ++controlUps; };
        usb->onRefused = [this] { ++refused; };
        usb->onBothRefused = [this] { ++bothRefused; };
        usb->onSilentPing = [this] {
            ++silentPings;
            // Taken inside the callback, because the sockets are closed by the time the pass
            // returns and the order could no longer be seen.
            controlOpenAtSilentPing = usb->sockets().controlOpen;
        };
        usb->onUSBDevice = [this](bool seen) { usbSeen.append(seen); };
    }

    // Runs passes at the current time until done() holds; false after 10 s of real time.
    bool passUntil(const std::function<bool()> &done)
    {
        // Real time on purpose: the test clock stands still unless something moves it, so a
        // condition that never comes true would otherwise loop forever.
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > 10'000)
                return false;
            usb->runPass();
            // The device notice is delivered on the main thread through its event loop, so without
            // this usbSeen would stay behind.
            QCoreApplication::processEvents();
        }
        return true;
    }

    // The phone plugged in with both ports listening, and both channels open.
    void openLink(qsizetype controlLineCap = 32 * 1024 * 1024)
    {
        daemon.plug(iphone());
        make(controlLineCap);
        openBoth();
    }

    void openBoth()
    {
        // Both ends have to agree. The phone must count exactly one open connection per channel,
        // so one left from an earlier link has to be gone before the test goes on.
        ASSERT_TRUE(passUntil([this] {
            const auto s = usb->sockets();
            return s.videoOpen && s.controlOpen && phone.channels().openVideo() == 1
                && phone.channels().openControl() == 1;
        }));
    }

    bool bothClosed() const
    {
        const auto s = usb->sockets();
        return !s.videoOpen && !s.controlOpen;
    }

    int pongsAtDesk() const { return int(std::count(lines.cbegin(), lines.cend(), pong)); }

    // The trace only grows, so remembering its length is enough to tell later lines from those of
    // the set-up.
    void markTrace() { m_mark = traceLines(env).size(); }
    QStringList traceSinceMark() const { return traceLines(env).mid(m_mark); }

    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    TestClock time;
    std::vector<double> pauses;
    QList<QByteArray> frames;
    QList<QByteArray> lines;
    int controlUps = 0;
    int refused = 0;
    int bothRefused = 0;
    int silentPings = 0;
    bool controlOpenAtSilentPing = false;
    QList<bool> usbSeen;
    PhoneLinkTarget target = PhoneLinkTarget::none();
    bool adbUp = false;
    std::unique_ptr<USBMux> usb; // last: goes before the peers it talks to

private:
    qsizetype m_mark = 0;
};

} // namespace

TEST_F(USBChannels, AnsweredPingsKeepBothChannelsOpen)
{
    openLink();
    EXPECT_EQ(controlUps, 1);
    EXPECT_EQ(usbSeen, QList<bool>{true});
    // The pongs due are read before the clock moves on, so none looks late merely because the test
    // was quicker than the fake phone.
    for (int second = 1; second <= 60; ++second) {
        time.advance(1.0);
        // The first ping goes out 3 s after the control socket opened, then one every 3 s.
        const int expected = second / 3;
        // Whole division gives the schedule: 0 pings at second 2, 1 at second 3 and 20 at second
        // 60. The test asks for equality, so a ping too many fails as surely as a missing one.
        ASSERT_TRUE(passUntil([&] { return phone.channels().pings() == expected && pongsAtDesk() == expected; }))
            << "second " << second;
    }
    const auto s = usb->sockets();
    EXPECT_TRUE(s.videoOpen && s.controlOpen);
    // Still the first connection on each channel, which rules out a drop and redial that the open
    // sockets alone would hide.
    EXPECT_EQ(phone.channels().videoConnections(), 1);
    EXPECT_EQ(phone.channels().controlConnections(), 1);
    EXPECT_TRUE(traceLines(env).filter("ping miss").isEmpty());
    EXPECT_EQ(phone.channels().controlLines().first(), R"({"op":"ping"})");
}

TEST_F(USBChannels, OnlyShortPongsCount)
{
    struct Case {
        const char *name;
        int pongLength;
        bool survives;
    };
    // The limit lies between these two: a pong line of 79 bytes counts as an answer, one of 80 is
    // just another control line.
    const Case cases[] = {{"79 bytes", 79, true}, {"80 bytes", 80, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        daemon.plug(iphone());
        make();
        openBoth();
        phone.channels().setAnswersPings(false);
        // The JSON around the padding takes 22 bytes, so 79 bytes need 57 fill characters and 80
        // need 58.
        const QByteArray padded = R"({"op":"pong","pad":")" + QByteArray(c.pongLength - 22, 'x') + R"("})";
        ASSERT_EQ(padded.size(), c.pongLength);
        // Twelve seconds go past the ninth, at which a phone that does not answer is given up, so
        // surviving means the pongs were accepted.
        for (int second = 1; second <= 12 && !bothClosed(); ++second) {
            time.advance(1.0);
            const qsizetype seen = lines.size();
            phone.channels().sendControl(padded + '\n');
            // The second condition ends the wait when the phone is dropped in this very second and
            // the line may never be read.
            ASSERT_TRUE(passUntil([&] { return lines.size() > seen || bothClosed(); }));
        }
        EXPECT_EQ(!bothClosed(), c.survives);
        EXPECT_TRUE(lines.contains(padded)) << "every line reaches the owner, pong or not";
        // The next case builds a new USBMux and waits for exactly one open connection per channel,
        // so the old desk side and the phone's side are both ended here.
        usb.reset();
        lines.clear();
        phone.channels().hangUp();
    }
}

TEST_F(USBChannels, SilentPhoneWithoutVideoLosesBothChannelsAfterSixToNineSeconds)
{
    openLink();
    phone.channels().setAnswersPings(false);
    markTrace();
    int second = 0;
    while (!bothClosed() && second < 30) {
        ++second;
        // One pass a second is enough, since nothing arrives that would have to be waited for; the
        // bound of 30 only keeps a failing test from running on.
        time.advance(1.0);
        usb->runPass();
    }
    // Pings at 3 and 6 s; at 9 s the phone is given up: 6 s after the first unanswered ping,
    // 9 s after the last answer (the control socket opening counts as one).
    EXPECT_EQ(second, 9);
    // The phone reads its side in its own time, so the second ping may be counted a moment after
    // the desk has hung up.
    EXPECT_TRUE(runUntil([&] { return phone.channels().pings() == 2; }));
    EXPECT_EQ(silentPings, 1);
    EXPECT_TRUE(controlOpenAtSilentPing) << "the owner hears of it before the sockets close";
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb ping miss", "status usb paired-close", "status usb link backoff 1.00"}));

    // The cool-down is waited out, then both are dialled again.
    markTrace();
    // A single pass does it all: it sits out the 1 s cool-down, then dials video and control.
    usb->runPass();
    EXPECT_EQ(pauses, std::vector<double>{1.0});
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb flap cooldown", "status usb video", "status usb control"}));
}

TEST_F(USBChannels, SilentPhoneThatStillStreamsLosesOnlyControl)
{
    openLink();
    phone.channels().setAnswersPings(false);
    markTrace();
    int second = 0;
    // A slow read of the frame can leave room for the pass that dials control again within
    // the same second, so the drop is counted by the control line's first reopening.
    while (usb->sockets().controlOpen && controlUps == 1 && second < 30) {
        ++second;
        time.advance(1.0);
        const qsizetype seen = frames.size();
        // A frame in each second is what tells this case from the silent phone: video has been
        // heard from lately, so only control is given up.
        phone.channels().sendFrame(jpeg);
        ASSERT_TRUE(passUntil([&] { return frames.size() > seen; }));
    }
    EXPECT_EQ(second, 9);
    EXPECT_TRUE(usb->sockets().videoOpen);
    EXPECT_EQ(silentPings, 0);
    // The ninth frame was sent in the second control was dropped and still arrived over the same
    // video connection.
    EXPECT_EQ(frames.size(), 9);
    // The next pass dials control alone; video was never dropped.
    ASSERT_TRUE(passUntil([&] { return usb->sockets().controlOpen && phone.channels().controlConnections() == 2; }));
    EXPECT_EQ(phone.channels().videoConnections(), 1);
    EXPECT_EQ(phone.channels().controlConnections(), 2);
    EXPECT_EQ(controlUps, 2);
    // The age is that of the last frame read: the eighth came at second 8 and the ping is given up
    // at second 9, before the ninth is read, hence 1.00.
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb ping miss keep-video age=1.00", "status usb control"}));
}

TEST_F(USBChannels, RefusedPortsPauseHalfOneTwoThreeSeconds)
{
    daemon.plug(iphone(false, false));
    make();
    // Each pass tries both ports, is refused on both and pauses longer, up to a ceiling of 3 s.
    for (int pass = 0; pass < 6; ++pass)
        usb->runPass();
    QCoreApplication::processEvents();
    EXPECT_EQ(pauses, std::vector<double>({0.5, 1, 2, 3, 3, 3}));
    EXPECT_EQ(bothRefused, 6);
    // Passes at 0, 0.5, 1.5, 3.5, 6.5 and 9.5 s; notices at most every 2 s.
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(usbSeen, QList<bool>{true});
    const QStringList trace = traceLines(env);
    // Six passes with two refusals each, video's port always before control's.
    ASSERT_EQ(trace.size(), 12);
    for (qsizetype i = 0; i < trace.size(); ++i)
        EXPECT_EQ(trace[i], i % 2 ? "status usb connect 47211 3" : "status usb connect 47210 3");

    // Once both open the refusal back-off starts over.
    daemon.plug(iphone());
    openBoth();
    pauses.clear();
    phone.channels().hangUp();
    ASSERT_TRUE(passUntil([&] { return bothClosed(); }));
    // The phone is back without its ports, so the next pass first sits out the cool-down left by
    // the hang-up and is then refused again, at 0.5 s and not at 3 s.
    daemon.plug(iphone(false, false));
    usb->runPass();
    EXPECT_EQ(pauses, std::vector<double>({1.0, 0.5})) << "the cool-down, then the first refusal pause";
}

TEST_F(USBChannels, VideoWithoutControlStaysOpenWhileControlIsRetried)
{
    daemon.plug(iphone(true, false));
    make();
    for (int pass = 0; pass < 3; ++pass)
        usb->runPass();
    // A refused control port alone does not count as a refusal of both. It uses the link back-off,
    // which doubles with each failed pass while video stays up.
    EXPECT_EQ(pauses, std::vector<double>({1, 2, 4})) << "the link back-off";
    EXPECT_TRUE(usb->sockets().videoOpen);

    // Each video read clears the link back-off.
    phone.channels().sendFrame(jpeg);
    ASSERT_TRUE(passUntil([&] { return frames.size() == 1; }));
    usb->runPass();
    // Only the last pause is checked, since the passes that waited for the frame may have paused
    // as well. It is back at 1 s instead of going on from 4.
    EXPECT_EQ(pauses.back(), 1.0);

    daemon.plug(iphone());
    ASSERT_TRUE(passUntil([&] { return usb->sockets().controlOpen; }));
    // Control joined the video connection that was already there; video was not dialled again to
    // make a pair.
    EXPECT_EQ(phone.channels().videoConnections(), 1);
    EXPECT_EQ(bothRefused, 0);
    EXPECT_TRUE(traceLines(env).filter("47210").isEmpty());
}

TEST_F(USBChannels, UnplugClosesBothOnceThenReportsNoDevice)
{
    openLink();
    markTrace();
    daemon.unplug(pluggedPhoneId);
    ASSERT_TRUE(passUntil([&] { return bothClosed(); }));
    // The first pass sits out the cool-down and finds no device, the second finds none again,
    // which makes the three pauses of 1 s checked below.
    usb->runPass();
    usb->runPass();
    QCoreApplication::processEvents();

    // The second pass's no-device line is counted, not written: polls fold into a count a minute.
    const QStringList trace = traceSinceMark();
    ASSERT_EQ(trace.size(), 5) << trace.join('|').toStdString();
    // Both sockets end together, and which one the loop notices first is open, so either line is
    // accepted. The other channel is then closed as its partner, without a closed line of its own.
    EXPECT_TRUE(trace[0] == "status usb video closed" || trace[0] == "status usb control closed") << trace[0].toStdString();
    EXPECT_EQ(trace.mid(1), QStringList({"status usb paired-close", "status usb link backoff 1.00",
                                         "status usb flap cooldown", "status usb no-device"}));
    EXPECT_EQ(pauses, std::vector<double>({1.0, 1.0, 1.0}));
    EXPECT_EQ(usbSeen, QList<bool>({true, false}));
}

TEST_F(USBChannels, PickingAnAndroidPhoneClosesBothAndPausesUSB)
{
    openLink();
    markTrace();
    target = PhoneLinkTarget::android("emulator-5554");
    adbUp = true;
    // Closes the channels within the call, so no pass is needed before they are checked.
    usb->dropForSwitch();
    EXPECT_TRUE(bothClosed());
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb paired-close", "status usb link backoff 1.00"}));

    markTrace();
    for (int pass = 0; pass < 4; ++pass)
        usb->runPass();
    QCoreApplication::processEvents();
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb flap cooldown", "status usb paused (android selected)"}))
        << "the Android line once per take-over";
    // The iPhone is still plugged in, yet it is reported as gone: while Android is picked and up,
    // the USB side counts as having no device.
    EXPECT_EQ(usbSeen, QList<bool>({true, false}));
    EXPECT_EQ(phone.channels().videoConnections(), 1);
}

TEST_F(USBChannels, PickingTheSameIPhoneChangesNothing)
{
    daemon.plug(iphone());
    target = PhoneLinkTarget::iphone("00008101-000A");
    make();
    openBoth();
    markTrace();
    // The picked serial is the one already connected, so the call must leave the sockets alone and
    // write nothing.
    usb->dropForSwitch();
    const auto s = usb->sockets();
    EXPECT_TRUE(s.videoOpen && s.controlOpen);
    EXPECT_TRUE(traceSinceMark().isEmpty());
}

TEST_F(USBChannels, PickingAnotherIPhoneMovesBothChannels)
{
    daemon.plug(iphone(true, true, 7, "A"));
    daemon.plug(iphone(true, true, 8, "B"));
    target = PhoneLinkTarget::iphone("A");
    make();
    openBoth();
    target = PhoneLinkTarget::iphone("B");
    usb->dropForSwitch();
    EXPECT_TRUE(bothClosed());
    ASSERT_TRUE(passUntil([&] {
        const auto s = usb->sockets();
        return s.videoOpen && s.controlOpen;
    }));
    // Both devices lead to the same fake phone, so only the daemon's log can tell which one was
    // dialled last.
    const auto requests = daemon.requests();
    EXPECT_EQ(requests.last().fields.value("DeviceID"), "8");
}

TEST_F(USBChannels, ReconnectDuringACoolDownDialsAtOnce)
{
    openLink();
    phone.channels().hangUp();
    // Stops as soon as both are closed, before the pass that would wait, so the cool-down is still
    // pending when reconnect() is called.
    ASSERT_TRUE(passUntil([&] { return bothClosed(); }));
    markTrace();
    usb->reconnect();
    usb->runPass();
    // reconnect() cancels the pending cool-down; otherwise this pass would have recorded a pause
    // of 1 s.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb reconnect", "status usb video", "status usb control"}));

    // From another thread while both are open: the loop sees the old sockets end, quietly.
    std::thread([this] { usb->reconnect(); }).join();
    markTrace();
    // The first connection came from openLink(), the second from the reconnect above, so the third
    // can only come from the call on the other thread.
    ASSERT_TRUE(passUntil([&] { return phone.channels().controlConnections() == 3; }));
    EXPECT_TRUE(traceSinceMark().filter("closed").isEmpty());
}

TEST_F(USBChannels, ControlLinesReachTheOwnerWholeAndOnce)
{
    openLink();
    QByteArray still = R"({"op":"still","jpeg":")";
    // Five MiB become about 7 million base64 characters, far more than one read brings but well
    // below the default cap of 32 MiB.
    still += QByteArray(5 * 1024 * 1024, 'Q').toBase64();
    still += R"("})";
    phone.channels().sendControl(R"({"op":"a"})" "\n" R"({"op":"b"})" "\n");
    phone.channels().sendControl(R"({"op":)");
    // Completes the line begun by the previous write. Only the newline ends a line: the carriage
    // return stays in it, and the empty line after it is delivered as an empty one.
    phone.channels().sendControl(R"("c"})" "\r\n\n");
    phone.channels().sendControl(still + '\n');
    ASSERT_TRUE(passUntil([&] { return lines.size() >= 5; }));
    // One more pass after the fifth line, so a line handed over twice would show up in the count.
    usb->runPass();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 4), QList<QByteArray>({R"({"op":"a"})", R"({"op":"b"})", R"({"op":"c"})" "\r", ""}));
    // Compared as a plain truth value so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(lines[4] == still);
}

TEST_F(USBChannels, ControlLineOverTheCapDropsThePhone)
{
    openLink(256 * 1024);
    markTrace();
    // There is no newline, so the line never completes: the loop has to give up on the unfinished
    // 300 KiB once they pass the cap of 256 KiB.
    phone.channels().sendControl(QByteArray(300 * 1024, 'x'));
    ASSERT_TRUE(passUntil([&] { return bothClosed(); }));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(traceSinceMark(), QStringList({"status usb control line over cap", "status usb control closed",
                                             "status usb paired-close", "status usb link backoff 1.00"}));
}

TEST_F(USBChannels, WritersNeverInterleave)
{
    openLink();
    constexpr int writers = 4;
    constexpr int perWriter = 30;
    std::atomic<int> running{writers};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
                usb->send({{"op", "note"}, {"writer", w}, {"i", i}, {"text", QString(30'000, QChar(u'字'))}});
            --running;
        });
    }
    // Meanwhile the loop pings every 3 s and reads the pongs.
    bool answered = true;
    for (int second = 1; running > 0 && answered; ++second) {
        time.advance(1.0);
        // Pings share the control socket with the writers, so a ping written into the middle of a
        // note would tear that line as well.
        answered = passUntil([&] { return phone.channels().pings() == second / 3 && pongsAtDesk() == second / 3; });
    }
    // Joined before any assertion may leave the test, because destroying a thread that is still
    // joinable ends the process.
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(answered) << "pings went unanswered while lines were written";
    // The phone may still be reading when the writers are done, so the test waits for all 120
    // notes plus the pings.
    ASSERT_TRUE(passUntil([&] { return phone.channels().controlLines().size() >= writers * perWriter + phone.channels().pings(); }));

    QSet<QPair<int, int>> seen;
    for (const QByteArray &line : phone.channels().controlLines()) {
        const auto object = Json::parseObject(line);
        ASSERT_TRUE(object.has_value()) << "a torn line: " << line.left(60).constData();
        if (object->value("op") == "note")
            seen.insert({object->value("writer").toInt(), object->value("i").toInt()});
    }
    // Pairs of writer and index are kept in a set, so a repeated note could not make up for a lost
    // one.
    EXPECT_EQ(seen.size(), writers * perWriter);
    EXPECT_GT(phone.channels().pings(), 0);
}

TEST_F(USBChannels, WritingToAPhoneThatWentAwayIsHarmless)
{
    openLink();
    phone.channels().hangUp();
    // Waits until the daemon has dropped its streams too, so the writes below really meet a closed
    // connection.
    ASSERT_TRUE(runUntil([&] { return phone.channels().openControl() == 0 && daemon.openStreams() == 0; }));
    // Without MSG_NOSIGNAL the second write to the dead socket would end this process.
    for (int i = 0; i < 4; ++i)
        usb->send({{"op", "note"}, {"text", QString(300'000, u'x')}});
    // No pass has run since the hang-up, so it is the loop that notices the end and closes both
    // channels, not the failed writes.
    ASSERT_TRUE(passUntil([&] { return bothClosed(); }));
}

TEST(USBLoop, CameraFramesArriveInOrderFromTheLoopThread)
{
    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    QList<QByteArray> jpegs;
    {
        QTemporaryDir dir;
        const auto made = ChildProcess::run(
            "ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                       "-frames:v", "24", "-c:v", "mjpeg", "-q:v", "5", dir.filePath("f%03d.jpg")},
            60'000);
        ASSERT_TRUE(made.started) << "ffmpeg is not installed";
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        // The numbers are padded to three digits, so sorting by name gives the order in which the
        // pictures were made.
        for (const QString &name : QDir(dir.path()).entryList({"f*.jpg"}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            jpegs.append(file.readAll());
        }
    }
    ASSERT_EQ(jpegs.size(), 24);
    daemon.plug({pluggedPhoneId, "00008101-000A", "USB",
                 {{USBMux::videoPort, phone.channels().videoPort()}, {USBMux::controlPort, phone.channels().controlPort()}}});

    // Guards the list of frames, which the loop thread fills while the test thread looks at it.
    std::mutex lock;
    QList<QByteArray> frames;
    std::atomic<bool> framesOnLoopThread{true};
    std::optional<bool> seen;
    bool seenOnMainThread = false;
    USBMux::Config config;
    config.socketPath = daemon.socketPath();
    USBMux usb(config);
    const auto mainThread = std::this_thread::get_id();
    // Runs on the loop thread, so it must not touch the test's data without the lock; the flag is
    // atomic for the same reason.
    usb.onVideo = [&](const QByteArray &payload) {
        if (std::this_thread::get_id() == mainThread)
            framesOnLoopThread = false;
        const std::lock_guard guard(lock);
        frames.append(payload);
    };
    usb.onUSBDevice = [&](bool value) {
        // Needs no lock because this notice comes on the main thread, which the next line records
        // so that it can be checked.
        seen = value;
        seenOnMainThread = std::this_thread::get_id() == mainThread;
    };
    usb.start();
    // The second start must change nothing; a second loop would dial again and upset the count of
    // one open connection per channel.
    usb.start();

    ASSERT_TRUE(runUntil([&] { return phone.channels().openVideo() == 1 && phone.channels().openControl() == 1; }));
    // Whole frames in odd-sized writes, with the bytes of a broken header in between.
    QByteArray stream;
    // The three stray bytes before each frame must be skipped without losing the frame that
    // follows them.
    for (const QByteArray &picture : jpegs)
        stream += "HV0" + FrameCodec::encode(picture);
    // The slice size has nothing to do with the frame lengths, so headers and pictures are cut at
    // changing places and have to be put together across reads.
    for (qsizetype at = 0; at < stream.size(); at += 7777)
        phone.channels().sendVideo(stream.mid(at, 7777));
    ASSERT_TRUE(runUntil([&] {
        const std::lock_guard guard(lock);
        return frames.size() == jpegs.size();
    }));
    {
        const std::lock_guard guard(lock);
        // Equal lists mean that all 24 pictures arrived unchanged, in order and without an extra
        // one made of the stray bytes.
        EXPECT_TRUE(frames == jpegs);
    }
    EXPECT_TRUE(framesOnLoopThread);
    EXPECT_EQ(seen, true);
    EXPECT_TRUE(seenOnMainThread);
    const QStringList trace = traceLines(env);
    EXPECT_TRUE(trace.contains("status usb video") && trace.contains("status usb control"));
}
