#include "Capture/PictureIntake.h"
#include "DeriroriVarTests/Session/GivenScreens.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhoneConnect.h"
#include "Phone/PhoneControl.h"
#include "Screens/DisplaySignals.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

#include <memory>

// The phone features reach their neighbours in the session without anyone wiring them: a test
// session sets none of these hooks, as the desk does not.
namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A session whose phone wake is only counted (no device tool runs) and whose delayed steps
// never come.
struct HookRig {
    HookRig()
    {
        SessionStore::Config config = kit.config();
        config.phoneConnect.launch = [](const PhoneAppLaunch::Request &, bool, QObject *,
                                        std::function<void(const PhoneWakeLaunch::Outcome &)>) {};
        config.phoneConnect.after = [](std::chrono::milliseconds, QObject *, std::function<void()>) {};
        session = kit.open(config);
        control = session->controller<PhoneControl>();
        connect = session->controller<PhoneConnect>();
        tip = session->controller<GesturePreparing>();
        intake = session->controller<PictureIntake>();
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    PhoneControl *control = nullptr;
    PhoneConnect *connect = nullptr;
    GesturePreparing *tip = nullptr;
    PictureIntake *intake = nullptr;
};

} // namespace

// A saved picture setting refreshes what the parent pages show and shows the current picture
// again.
TEST(SessionHookDefaults, APictureSettingSaveRefreshesTheParentPagesAndThePicture)
{
    HookRig rig;
    SessionStore &s = *rig.session;
    s.parentPlain().parentFlow.phone = QStringLiteral("13800001111");
    s.picture().pictureSource = filled(QSize(40, 20), Qt::darkCyan);
    ASSERT_EQ(s.link()->frame(), std::nullopt);
    bool done = false;
    rig.control->applyStream([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(s.parentDesk().snap().phone, QStringLiteral("13800001111"));
    ASSERT_TRUE(s.link()->frame().has_value());
    EXPECT_EQ(s.link()->frame()->size(), QSize(40, 20));
}

// The mode menu's tick reads the same screens as the notice: an attached monitor's notice stays
// and the phone hears that a display is present.
TEST(SessionHookDefaults, TheModeTickReadsTheDesksScreens)
{
    const ScreenFacts panel = givenPanel();
    const ScreenFacts monitor = givenMonitorBeside();
    struct Case {
        const char *name;
        QList<ScreenFacts> screens;
        QString notice;
        QString display;
    };
    const Case cases[] = {
        {"the panel alone", {panel}, QString(), QStringLiteral("none")},
        {"a monitor beside it", {panel, monitor}, QStringLiteral("检测到扩展屏"), QStringLiteral("present")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HookRig rig;
        rig.session->controller<DisplaySignals>()->setSource(std::make_unique<GivenScreens>(c.screens));
        rig.session->boot(QStringLiteral("launch"));
        Q_EMIT rig.session->events().modeTick();
        EXPECT_EQ(rig.session->link()->externalNotice(), c.notice);
        EXPECT_EQ(rig.session->stream().modeContext().display, c.display);
    }
}

// The board's very first picture counts for the gesture tip, though the tip is armed only as
// that picture brings the board up: the first tracked hands then make it ready.
TEST(SessionHookDefaults, TheFirstBoardPictureCountsForTheGestureTip)
{
    HookRig rig;
    rig.control->noteBoardFrame(filled(QSize(64, 36), Qt::darkGreen));
    ASSERT_TRUE(rig.session->link()->phoneBoardActive());
    ASSERT_TRUE(rig.tip->isPreparing());
    Q_EMIT rig.intake->handsTracked({}, 0);
    EXPECT_FALSE(rig.tip->isPreparing());
    EXPECT_EQ(rig.session->chat()->statusLine(), GesturePreparing::readyTip);
}

// Connecting with no phone picture open leaves an imported picture where it is (the phone's
// first picture ends it); going back to the camera clears the gesture tip without announcing it.
TEST(SessionHookDefaults, ConnectingKeepsAnImportAndTheCameraClearsTheGestureTip)
{
    HookRig rig;
    SessionStore &s = *rig.session;
    s.link()->setUsingSample(true);
    s.link()->setStaticImportActive(true);
    s.picture().staticImportFrame = filled(QSize(30, 40), Qt::white);
    s.picture().pictureSource = filled(QSize(30, 40), Qt::white);
    rig.connect->connectIPhone(false);
    EXPECT_TRUE(s.link()->staticImportActive());
    ASSERT_TRUE(s.picture().staticImportFrame.has_value());
    EXPECT_EQ(s.picture().staticImportFrame->size(), QSize(30, 40));
    ASSERT_TRUE(s.picture().pictureSource.has_value());
    EXPECT_EQ(s.picture().pictureSource->size(), QSize(30, 40)); // not the sample page

    rig.control->noteBoardFrame(filled(QSize(64, 36), Qt::darkGreen));
    ASSERT_TRUE(rig.tip->isPreparing());
    QFile::remove(rig.kit.env.tracePath());
    rig.connect->enterPhoneCamera();
    EXPECT_FALSE(s.hands()->gesturePreparing());
    EXPECT_FALSE(s.link()->phoneBoardActive());
    const QStringList lines = traceLines(rig.kit.env);
    EXPECT_EQ(lines.filter(QStringLiteral("status gesture-preparing off ready=0")).size(), 1);
    EXPECT_NE(s.chat()->statusLine(), GesturePreparing::readyTip);
}

// The saved picture source is put into effect when the session boots: a camera that is not
// there any more gives the phone back, and the settings keep that.
TEST(SessionHookDefaults, TheBootPutsTheSavedPictureSourceIntoEffect)
{
    HookRig rig;
    rig.session->records()->editSettings([](DeskSettings &d) { d.videoSource = QStringLiteral("cam:/dev/video-none"); });
    rig.session->boot(QStringLiteral("launch"));
    const QStringList lines = traceLines(rig.kit.env);
    if (!lines.filter(QStringLiteral("status video boot denied")).isEmpty())
        GTEST_SKIP() << "this machine refuses cameras";
    EXPECT_EQ(lines.filter(QStringLiteral("status video source resolved saved=cam:/dev/video-none now=phone")).size(), 1);
    EXPECT_EQ(rig.session->records()->settings().videoSource, QStringLiteral("phone"));
}
