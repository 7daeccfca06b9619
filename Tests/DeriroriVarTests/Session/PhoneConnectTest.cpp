/*
 * Checks how the desk connects to the phone: when it launches the phone app, what it tells the
 * pupil, and what happens to the picture on the board meanwhile. The fixture replaces probe,
 * launch and timers, so a launch is only recorded and time moves only when a test advances it.
 * Tests kick a connect, report refusals as the USB side would, answer recorded launches when they
 * choose, then read status lines and trace. The last test instead runs the real probe against a
 * private usbmuxd.
 */
#include "Capture/PictureImport.h"
#include "Capture/PictureIntake.h"
#include "Capture/SamplePage.h"
#include "Phone/PhoneConnect.h"
#include "PhoneLink/PhoneConnectCopy.h"
#include "PhoneKit.h"
#include "PhoneLink/PhoneWake.h"
#include "Support/EncodedImage.h"
#include "Support/Printers.h"
#include "Support/PrivateUsbmuxd.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>

#include <poll.h>

#include <gtest/gtest.h>

namespace {

// A session whose launches of the phone app are recorded and answered by the test, on the
// test's timeline. No USB client: neither the control channel nor the picture is up.
class PhoneConnectTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    // A fresh session on the same timeline and trace.
    void open()
    {
        // The old session has to be gone before a new one is opened on the same kit.
        session.reset();
        auto config = kit.config();
        config.clock = time.clock;
        // Clock and delayed calls share one timeline. If they differed, the gap between launches
        // and the timed hints would run on different times.
        config.phoneConnect.after = time.after;
        config.phoneControl.after = time.after;
        // The orientation gate (status, save, trace) is tested with its own feature.
        config.phoneControl.applyOrientation = [] {};
        config.phoneConnect.applyOrientation = [] {};
        // Answers at once with a fixed phone, so no test of this fixture depends on a USB daemon.
        config.phoneConnect.probe = [](const QString &) { return PhoneProbe{{true, true, QStringLiteral("00008101-000A")}, QStringLiteral("ok"), false}; };
        // Read at every call, so a test can set the switch after the session is open. Left unset,
        // it does not stop launches.
        config.phoneConnect.autoWake = [this] { return autoWake; };
        config.phoneConnect.launch = [this](const PhoneAppLaunch::Request &request, bool automatic, QObject *,
                                            std::function<void(const PhoneWakeLaunch::Outcome &)> done) {
            // Nothing is launched. The callback is kept so that a test can deliver the result
            // late, after a newer connect, or not at all. Every request other than the camera one
            // is recorded as "foreground".
            launches << Launch{request == PhoneAppLaunch::camera() ? QStringLiteral("camera") : QStringLiteral("foreground"),
                               automatic, std::move(done)};
        };
        session = kit.open(config);
        connect = session->controller<PhoneConnect>();
        ASSERT_NE(connect, nullptr);
    }
    struct Launch {
        QString what;
        bool automatic = false;
        std::function<void(const PhoneWakeLaunch::Outcome &)> done;
    };
    [[nodiscard]] QStringList wakeTrace() const { return traceLines(kit.env).filter(QStringLiteral("status phone_wake")); }
    // A failure of the locked kind on a fixed device; only the reason differs between calls, so a
    // test can search the trace for it.
    static PhoneWakeLaunch::Outcome failed(const QString &reason)
    {
        return {false, reason, PhoneWake::Kind::Locked, QStringLiteral("dev1"), QStringLiteral("app")};
    }

    SessionKit kit;
    Timeline time;
    std::optional<bool> autoWake;
    QList<Launch> launches;
    // Declared after the kit, timeline and launch list, so it is destroyed before the things its
    // callbacks point to.
    std::unique_ptr<SessionStore> session;
    PhoneConnect *connect = nullptr;
};

} // namespace

TEST_F(PhoneConnectTest, RefusedPortsLaunchThreeTimesEightSecondsApartThenAskThePupil)
{
    connect->connectIPhone(false);
    // Reports come at 0, 10, 20, 30 and 40 s, each past the eight-second gap. The first three
    // launch, the fourth asks the pupil to tap, and the fifth adds nothing, so the trace ends with
    // a single tap line.
    for (int report = 0; report < 5; ++report) {
        connect->noteBothPortsRefused();
        time.advance(10);
    }
    EXPECT_EQ(launches.size(), 3);
    for (const auto &l : launches)
        EXPECT_TRUE(l.automatic);
    EXPECT_EQ(wakeTrace(), (QStringList{"status phone_wake launch try=1 reason=refused",
                                        "status phone_wake launch try=2 reason=refused",
                                        "status phone_wake launch try=3 reason=refused", "status phone_wake tap"}));
    EXPECT_EQ(session->chat()->statusLine(), PhoneWake::tapLine);
    EXPECT_EQ(session->link()->linkStatus(), PhoneWake::tapLine);
}

TEST_F(PhoneConnectTest, ARefusalWithinEightSecondsOfALaunchWaits)
{
    connect->connectIPhone(false);
    connect->noteBothPortsRefused();
    time.advance(3);
    connect->noteBothPortsRefused();
    // Now 8.5 s after the launch but only 5.5 s after the skipped refusal. That this one launches
    // shows the gap counts from the last launch, and try=2 shows that a skipped refusal uses up no
    // try.
    time.advance(5.5);
    connect->noteBothPortsRefused();
    EXPECT_EQ(wakeTrace(), (QStringList{"status phone_wake launch try=1 reason=refused", "status phone_wake skip gap",
                                        "status phone_wake launch try=2 reason=refused"}));
}

TEST_F(PhoneConnectTest, NothingLaunchesBeforeAConnectOrWithTheSwitchOff)
{
    // Before any connect a refusal leaves no trace at all, whereas with the switch off it leaves a
    // skip line.
    connect->noteBothPortsRefused();
    EXPECT_TRUE(wakeTrace().isEmpty());
    autoWake = false;
    connect->connectIPhone(false);
    connect->noteBothPortsRefused();
    EXPECT_EQ(wakeTrace(), QStringList{"status phone_wake skip disabled"});
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(PhoneConnectTest, TheWakeHintFourSecondsAfterAKickShowsTheLastLaunchResult)
{
    // With a device seen the line says a connection is under way; without one the pupil gets the
    // looking line instead.
    session->link()->setUsbDeviceSeen(true);
    connect->connectIPhone(false);
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("正在连接手机上的voze…"));
    connect->noteBothPortsRefused();
    ASSERT_EQ(launches.size(), 1);
    launches.first().done(failed(QStringLiteral("iPhone 锁屏了，请解锁")));
    EXPECT_EQ(wakeTrace().last(), QStringLiteral("status phone_wake fail locked retry=0 device=dev1 iPhone 锁屏了，请解锁"));
    // Some other text is put in, so that the hint's own writing can be told from what the launch
    // result may have shown earlier.
    session->chat()->setStatusLine(QStringLiteral("别的"));
    // The kick was at 0 s, so the checks fall at 3.9 and 4.1 s, on either side of the four-second
    // hint.
    time.advance(3.9);
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("别的"));
    time.advance(0.2);
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("iPhone 锁屏了，请解锁"));
    EXPECT_EQ(session->link()->linkStatus(), QStringLiteral("iPhone 锁屏了，请解锁"));

    // A launch of an older connect is dropped, and a new connect's hint waits for its own.
    connect->connectIPhone(false);
    // This callback belongs to the first connect, so its result must leave no trace after the
    // second.
    launches.first().done(failed(QStringLiteral("旧的")));
    EXPECT_EQ(wakeTrace().filter(QStringLiteral("旧的")).size(), 0);
    time.advance(4.1);
    // The second connect has no launch result of its own. Its hint must not fall back on the
    // locked message of the first, so the connecting line stays.
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("正在连接手机上的voze…"));
}

// No phone on the cable: the line tells the pupil what to do, before and after the hint's
// time, and never claims a connection under way.
TEST_F(PhoneConnectTest, WithNoPhoneSeenTheLineSaysWhatToDo)
{
    // The looking and no-phone lines depend on this, so it is checked before anything else.
    ASSERT_FALSE(session->link()->usbDeviceSeen());
    connect->connectIPhone(false);
    EXPECT_EQ(session->chat()->statusLine(), PhoneConnectCopy::lookingLine);
    EXPECT_EQ(session->link()->linkStatus(), PhoneConnectCopy::lookingLine);
    time.advance(4.1);
    EXPECT_EQ(session->chat()->statusLine(), PhoneConnectCopy::noPhoneLine);
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(PhoneConnectTest, LeavingTheBoardForTheCameraLaunchesItAndDropsOlderResults)
{
    connect->connectIPhone(false);
    connect->noteBothPortsRefused();
    // The board is switched on by hand so that leaving it can be observed.
    session->link()->setPhoneBoardActive(true);
    connect->enterPhoneCamera();
    EXPECT_FALSE(session->link()->phoneBoardActive());
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("电脑主控：回到摄像头画面"));
    // The first entry is the automatic launch after the refusal, the second the camera launch that
    // the pupil asked for, hence not automatic.
    ASSERT_EQ(launches.size(), 2);
    EXPECT_FALSE(launches.last().automatic);
    EXPECT_EQ(launches.last().what, QStringLiteral("camera"));
    // Entering the camera makes the earlier launch stale: its result is dropped, while the
    // camera's own failure is traced as ok=0.
    launches.first().done(failed(QStringLiteral("旧的")));
    launches.last().done(failed(QStringLiteral("相机打不开")));
    const QStringList lines = traceLines(kit.env);
    EXPECT_TRUE(lines.contains(QStringLiteral("status phone board off")));
    EXPECT_TRUE(lines.contains(QStringLiteral("status phone camera request")));
    EXPECT_EQ(lines.last(), QStringLiteral("status phone camera launch ok=0"));
    EXPECT_TRUE(lines.filter(QStringLiteral("旧的")).isEmpty());
    // A failed launch never overwrites who owns the desk.
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("电脑主控：回到摄像头画面"));
    // Inside the 25 s that follow, refusals and a silent pair hold back.
    connect->noteBothPortsRefused();
    // Each kind of report has its own skip line, so both are checked: one in the wake trace, one
    // as the very last line.
    connect->noteSilentPair();
    EXPECT_EQ(wakeTrace().last(), QStringLiteral("status phone_wake skip board"));
    EXPECT_EQ(traceLines(kit.env).last(), QStringLiteral("status usb silent skip board"));
}

// A page the pupil imported stays on the board through every connect that finds no phone;
// only a picture the phone really sends takes its place.
TEST_F(PhoneConnectTest, AnImportedPageStaysUntilAPhonesPictureArrives)
{
    struct Case {
        const char *name;
        std::function<void(PhoneConnect &, Timeline &)> kick;
    };
    // Three ways into a connect: the scheduled one, the button and a device notice. Each must
    // leave the imported page alone.
    const Case cases[] = {
        {"the automatic connect after start",
         [](PhoneConnect &c, Timeline &t) {
             c.scheduleAutoUSBConnect();
             // The automatic connect waits on the timeline, so nothing would start without this
             // step.
             t.advance(1.0);
         }},
        {"the connect pill", [](PhoneConnect &c, Timeline &) { c.connectIPhone(true); }},
        {"a phone seen on the cable", [](PhoneConnect &c, Timeline &) { c.noteUSBDevice(true); }},
    };
    // Size tells the pictures apart: 1280x720 is the sample page, 900x600 the import and 640x480
    // the phone's picture.
    QImage page(900, 600, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 240));
    const QByteArray png = encoded(page, "PNG");
    ASSERT_FALSE(png.isEmpty());
    const QString file = kit.env.writeFile(QStringLiteral("pictures/homework.png"), png);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // All cases write to the same trace. Without the mark, the kick line of an earlier case
        // would satisfy the wait below.
        const qsizetype mark = traceLines(kit.env).size();
        session->controller<SamplePage>()->showSamplePage();
        ASSERT_EQ(session->link()->frame().value_or(QImage()).size(), QSize(1280, 720)) << "the sample page";
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(file)});
        ASSERT_TRUE(session->controller<PictureImport>()->importDropped(drop));
        // The import finishes later than the call that accepts it; a kick before that would test
        // the sample page instead.
        ASSERT_TRUE(runUntil([&] { return session->link()->staticImportActive(); }));

        c.kick(*connect, time);
        ASSERT_TRUE(runUntil([&] { return traceLines(kit.env).mid(mark).contains(QStringLiteral("status connect_iphone kick")); }));
        EXPECT_EQ(session->link()->frame().value_or(QImage()).size(), QSize(900, 600));
        EXPECT_TRUE(session->link()->staticImportActive());
        // Goes past the four-second wake hint, which must not touch the picture either.
        time.advance(5);
        EXPECT_EQ(session->link()->frame().value_or(QImage()).size(), QSize(900, 600)) << "and after the wake hint";

        QImage live(640, 480, QImage::Format_RGB32);
        live.fill(QColor(90, 120, 160));
        const QByteArray jpeg = encoded(live, "JPEG");
        ASSERT_FALSE(jpeg.isEmpty());
        // Hands in an encoded picture as if the phone had sent it. Only this may end the import,
        // and it must not bring the sample page back.
        session->controller<PictureIntake>()->arrive(jpeg);
        ASSERT_TRUE(runUntil([&] { return session->link()->frame().value_or(QImage()).size() == QSize(640, 480); }));
        EXPECT_FALSE(session->link()->staticImportActive());
        EXPECT_FALSE(session->link()->usingSample());
    }
}

TEST(PhoneSight, TheProbeSaysWhetherUsbmuxdAnswers)
{
    SessionKit kit;
    PrivateUsbmuxd daemon;
    // Without a daemon to run, the first case has nothing to ask, so the test is skipped and not
    // failed.
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();
    struct Case {
        const char *name;
        QString socket;
        QString line;
    };
    // Both cases report usb=0 and no serial; only mux tells a daemon without phones from no
    // daemon. The second socket path names nothing under the test's own root.
    const Case cases[] = {
        {"daemon with no phone", daemon.socketPath(), "status phone_sight mux=1 usb=0 serial=none"},
        {"no daemon", kit.env.root() + QStringLiteral("/no-usbmuxd"), "status phone_sight mux=0 usb=0 serial=none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        USBMux::Config u;
        u.socketPath = c.socket;
        u.handshakeTimeoutMs = 2000;
        // The config takes only a pointer. Being declared before the session, this object outlives
        // it at the end of each round.
        USBMux usb(u);
        auto config = kit.config();
        config.usb = &usb;
        auto session = kit.open(config);
        const qsizetype mark = traceLines(kit.env).size();
        session->controller<PhoneConnect>()->detectThenConnect(false);
        ASSERT_TRUE(runUntil([&] { return !session->link()->phoneProbeBusy(); }));
        EXPECT_EQ(traceLines(kit.env).mid(mark).filter(QStringLiteral("phone_sight")), QStringList{c.line});
        // The connect goes ahead even though the probe found no phone.
        EXPECT_TRUE(traceLines(kit.env).mid(mark).contains(QStringLiteral("status connect_iphone kick")));
    }
}
