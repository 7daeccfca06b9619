#include "Capture/PictureIntake.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Phone/GesturePreparing.h"
#include "Phone/PhoneConnect.h"
#include "Shell/DeskPhoneBoard.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/BoardStream.h"
#include "Support/DeskWindowLoad.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/SocketListener.h"
#include "Support/TraceLines.h"
#include "Transport/SocketIO.h"
#include "Transport/USBMux.h"
#include "Views/LiveFrameView.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr quint16 boardPort = 28288; // the phone's board port behind usbmuxd
constexpr qint64 phoneId = 7;

// An ffmpeg-made 16:9 board stream, made once.
const BoardStream &boardStream()
{
    static const BoardStream stream = BoardStream::make(QSize(640, 360), 6, 3, false);
    return stream;
}

// VOZE_KEEP_GRABS=<folder> keeps the board as drawn, to be looked at.
void keepGrab(const QImage &grab, const QString &name)
{
    if (const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS"); !folder.isEmpty())
        grab.save(folder + u'/' + name + QStringLiteral(".png"));
}

// The desk as the app makes it, on the Xvfb screen: the board window host made before the
// session and wired into it, the session over a fake usbmuxd, the desk window loaded from
// Main.qml, and then a phone plugged in that serves its board (an H.264 stream, again on
// every dial) on loopback. Nothing reaches a real phone tool: launches are only counted.
struct DeskRig {
    explicit DeskRig(const QByteArray &served = boardStream().annexB)
    {
        board = std::make_unique<SocketListener>([served](int fd) {
            (void)SocketIO::writeAll(fd, served, 5000);
            // The stream stays open a moment, as a live phone's does.
            QThread::msleep(300);
        });
        USBMux::Config u;
        u.socketPath = daemon.socketPath();
        u.handshakeTimeoutMs = 2000;
        u.pollWaitMs = 20;
        usb = std::make_unique<USBMux>(u);

        SessionStore::Config config = kit.config();
        config.usb = usb.get();
        config.phoneConnect.launch = [this](const PhoneAppLaunch::Request &, bool, QObject *,
                                            std::function<void(const PhoneWakeLaunch::Outcome &)>) { ++launches; };
        desk.prepare(config);
        session = kit.open(config);
        desk.attach(*session);
        ZizivizoAppDelegate::setSession(session.get());
    }
    ~DeskRig()
    {
        ZizivizoAppDelegate::setSession(nullptr);
        // The session goes before the window host, as in the app.
        session.reset();
    }

    // Loads the desk window (which boots the session), then plugs the phone in; the board
    // comes with its first picture.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), main));
        main->setGeometry(QRect(100, 80, 1100, 720));
        session->boot(QStringLiteral("launch"));
        daemon.plug({phoneId, QStringLiteral("A"), QStringLiteral("USB"), {{boardPort, board->port()}}});
    }
    void waitForBoard()
    {
        ASSERT_TRUE(runUntil([&] {
            QQuickWindow *window = desk.host().boardWindow();
            return window && window->isExposed() && desk.host().frameView() && !desk.host().frameView()->image().isNull();
        })) << traceLines(kit.env).join(u'\n').toStdString();
    }
    [[nodiscard]] QQuickWindow *boardWindow() { return desk.host().boardWindow(); }
    void waitForDesk()
    {
        ASSERT_TRUE(runUntil([&] { return !desk.host().isActive() && main->isVisible() && !boardWindow(); }))
            << traceLines(kit.env).join(u'\n').toStdString();
    }

    SessionKit kit;
    FakeUsbmuxd daemon;
    std::unique_ptr<SocketListener> board;
    std::unique_ptr<USBMux> usb;
    DeskPhoneBoard desk;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *main = nullptr;
    int launches = 0;
};

class DeskBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through on-xvfb.sh";
        ASSERT_TRUE(boardStream().error.isEmpty()) << boardStream().error.toStdString();
    }
};

} // namespace

// The phone's board pictures take the screen: the board window shows the latest picture over
// the whole of the single screen's 16:9 middle, the desk window is hidden and remembered; the
// phone gone quiet gives the desk window back where it was and closes the board.
TEST_F(DeskBoard, ThePhonesBoardTakesTheScreenAndItsQuietGivesTheDeskBack)
{
    DeskRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.start());
    ASSERT_NO_FATAL_FAILURE(rig.waitForBoard());
    EXPECT_TRUE(rig.session->link()->phoneBoardActive());
    EXPECT_FALSE(rig.main->isVisible());
    EXPECT_EQ(rig.boardWindow()->title(), PhoneBoardChrome::title());
    EXPECT_EQ(rig.desk.host().frameView()->image().size(), QSize(640, 360));

    const QImage grab = rig.boardWindow()->grabWindow();
    keepGrab(grab, QStringLiteral("desk-phone-board"));
    ASSERT_FALSE(grab.isNull());
    // The test pattern fills the middle; the window is black only around it.
    const QColor middle = grab.pixelColor(grab.width() / 2, grab.height() / 2);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60) << middle.name().toStdString();

    const QStringList shown = traceLines(rig.kit.env);
    EXPECT_EQ(shown.filter(QStringLiteral("status phone board on 640x360")).size(), 1);
    EXPECT_EQ(shown.filter(QStringLiteral("status phone board hide main 100,80 1100x720 hid=")).size(), 1)
        << shown.filter(QStringLiteral("phone board")).join(u'\n').toStdString();
    EXPECT_EQ(shown.filter(QStringLiteral("status phone board window title=") + PhoneBoardChrome::title()
                           + QStringLiteral(" covers=0 frame="))
                  .size(),
              1);
    EXPECT_FALSE(shown.filter(QStringLiteral("status board frame 640x360")).isEmpty());

    // The phone comes off the cable: its board goes quiet.
    rig.daemon.unplug(phoneId);
    ASSERT_NO_FATAL_FAILURE(rig.waitForDesk());
    EXPECT_FALSE(rig.session->link()->phoneBoardActive());
    EXPECT_EQ(rig.main->geometry(), QRect(100, 80, 1100, 720));
    EXPECT_EQ(rig.main->title(), PhoneBoardChrome::deskTitle());
    const QStringList after = traceLines(rig.kit.env);
    EXPECT_EQ(after.filter(QStringLiteral("status phone board restore main 1100x720")).size(), 1);
    EXPECT_EQ(after.filter(QStringLiteral("status phone board window closed")).size(), 1);
    // The debug snapshot lies beside the trace, private to the user.
    EXPECT_TRUE(QImage(rig.kit.env.traceFolder() + QStringLiteral("/zizivizo-board.jpg")).size() == QSize(640, 360));
}

// The pupil leaves the board with Escape (the desk's key handler sees the board window's keys)
// or by closing its window (refused, handed to the session): either way the desk goes back to
// the phone camera and its window returns.
TEST_F(DeskBoard, EscapeOrClosingTheBoardWindowGoesBackToTheCamera)
{
    struct Case {
        const char *name;
        bool escape;
        const char *line;
    };
    const Case cases[] = {
        {"Escape", true, "status phone board esc"},
        {"the window's close", false, "status phone board close"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeskRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.start());
        ASSERT_NO_FATAL_FAILURE(rig.waitForBoard());
        QQuickWindow *window = rig.boardWindow();
        if (c.escape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
        ASSERT_NO_FATAL_FAILURE(rig.waitForDesk());
        const QStringList lines = traceLines(rig.kit.env);
        EXPECT_EQ(lines.filter(QString::fromUtf8(c.line)).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("status phone camera request")).size(), 1);
        EXPECT_GE(rig.launches, 1);
    }
}

// While the board is up, the tray's opener and a second desk's activation bring the board
// forward and leave the desk window hidden; once it is down they bring the desk window.
TEST_F(DeskBoard, TheOpenerAndAnotherDesksActivationBringTheBoardForwardWhileItIsUp)
{
    DeskRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.start());
    ASSERT_NO_FATAL_FAILURE(rig.waitForBoard());
    QQuickWindow *board = rig.boardWindow();
    board->hide(); // as if the pupil had put it away
    QFile::remove(rig.kit.env.tracePath());

    EXPECT_TRUE(ZizivizoAppDelegate::openMainWindowIfMissing());
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(rig.main->isVisible());
    board->hide();
    ZizivizoAppDelegate::activateDesk();
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(rig.main->isVisible());
    EXPECT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == board; }));
    EXPECT_EQ(traceLines(rig.kit.env).filter(QRegularExpression(QStringLiteral("^status (main window|single-instance)"))),
              (QStringList{QStringLiteral("status main window held for phone board"),
                           QStringLiteral("status single-instance activate")}));

    rig.daemon.unplug(phoneId);
    ASSERT_NO_FATAL_FAILURE(rig.waitForDesk());
    rig.main->hide();
    EXPECT_TRUE(ZizivizoAppDelegate::openMainWindowIfMissing());
    EXPECT_TRUE(rig.main->isVisible());
}

// The gesture tip writes over the board window: what it put there is gone once the tip is
// ready (the board's picture and tracked hands both seen), and again when it is cleared.
TEST_F(DeskBoard, TheGestureTipClearsItsWordsOnTheBoardWindow)
{
    DeskRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.start());
    ASSERT_NO_FATAL_FAILURE(rig.waitForBoard());
    auto *tip = rig.session->controller<GesturePreparing>();
    auto *intake = rig.session->controller<PictureIntake>();
    ASSERT_TRUE(tip && intake);
    LiveFrameView *view = rig.desk.host().frameView();
    ASSERT_TRUE(tip->isPreparing());
    rig.desk.host().setStatusOverlay(QStringLiteral("手势准备中…"));
    ASSERT_EQ(view->statusOverlay(), std::optional<QString>(QStringLiteral("手势准备中…")));

    Q_EMIT intake->handsTracked({}, 0);
    EXPECT_FALSE(tip->isPreparing());
    EXPECT_EQ(view->statusOverlay(), std::nullopt);
    EXPECT_EQ(rig.session->chat()->statusLine(), GesturePreparing::readyTip);

    rig.desk.host().setStatusOverlay(QStringLiteral("again"));
    tip->clear(false);
    EXPECT_EQ(view->statusOverlay(), std::nullopt);
}

// However the phone's encoder cuts its pictures into slices and frames them, the board window
// shows them: the picture in the window is one of the stream's own.
TEST_F(DeskBoard, EveryEncodersBoardShowsInTheWindow)
{
    struct Case {
        const char *name;
        int slices = 1;
        bool setsOnce = false;
        bool delimiters = false;
        bool baseline = false;
    };
    const Case cases[] = {
        {"eight slices per picture", 8},
        {"parameter sets once, SEI and delimiters", 4, true, true},
        {"4:2:0 constrained baseline in four slices", 4, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardStream::Shape shape;
        shape.size = QSize(640, 360);
        shape.frames = 6;
        shape.keyEvery = 3;
        shape.slices = c.slices;
        shape.setsOnce = c.setsOnce;
        shape.delimiters = c.delimiters;
        shape.baseline = c.baseline;
        const BoardStream stream = BoardStream::make(shape);
        ASSERT_TRUE(stream.error.isEmpty()) << stream.error.toStdString();
        DeskRig rig(stream.annexB);
        ASSERT_NO_FATAL_FAILURE(rig.start());
        ASSERT_NO_FATAL_FAILURE(rig.waitForBoard());
        const QImage shown = rig.desk.host().frameView()->image();
        const auto closest = std::min_element(stream.reference.cbegin(), stream.reference.cend(),
                                              [&](const QImage &a, const QImage &b) {
                                                  return BoardStream::meanDifference(shown, a)
                                                         < BoardStream::meanDifference(shown, b);
                                              });
        ASSERT_NE(closest, stream.reference.cend());
        EXPECT_LT(BoardStream::meanDifference(shown, *closest), 2.0);

        const QImage grab = rig.boardWindow()->grabWindow();
        keepGrab(grab, QStringLiteral("desk-phone-board-%1-slices%2").arg(c.slices).arg(c.baseline ? "-baseline" : ""));
        ASSERT_FALSE(grab.isNull());
        const QColor middle = grab.pixelColor(grab.width() / 2, grab.height() / 2);
        EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60) << middle.name().toStdString();
    }
}
