/*
 * Turns the phone board on and off over a real desk window and checks geometry, visibility, focus,
 * drawn pixels and the trace file. A test calls make() to build the host over a stage, then
 * boardOn() and boardOff(), which drive apply(). Where the host calls back, the fixture counts the
 * call or queues it, so a test can assert on the number or run the retry itself. The real stage
 * needs the X11 screen that SetUp insists on, and the scripted stage lets a test change the
 * screens or refuse placement. Window work is partly asynchronous, so checks often wait with
 * runUntil or process events first.
 */
#include "Capture/H264Annex.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Phone/PhoneBoardHost.h"
#include "Platform/WindowStage.h"
#include "Support/BoardStream.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SocketListener.h"
#include "Support/TestEnvironment.h"
#include "Transport/PhoneBoardSink.h"
#include "Views/LiveFrameView.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>

#include <sys/socket.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

const QRect deskFrame(100, 80, 1100, 720);

QStringList traceLines(const TestEnvironment &env)
{
    // A trace file that cannot be opened reads as an empty list, the same as one with no lines.
    QFile file(env.tracePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The first picture of an ffmpeg-made 16:9 board stream, through the desk's own decoder.
const QImage &boardPicture()
{
    // Built on first use and then shared by the tests, so the stream is made and decoded once per
    // process.
    static const QImage picture = [] {
        const BoardStream stream = BoardStream::make(QSize(640, 360), 2, 10, false);
        AnnexDecoder decoder;
        // Units that give no picture are passed over until one does. If none does, the result is a
        // null image, which the first board test rules out before relying on it.
        for (const QByteArray &unit : H264Annex::split(stream.annexB))
            if (auto decoded = decoder.take(unit))
                return *decoded;
        return QImage();
    }();
    return picture;
}

// VOZE_KEEP_GRABS=<folder> keeps the board as drawn, to be looked at.
void keepGrab(const QImage &grab, const QString &name)
{
    // With the variable unset or empty, nothing is written.
    if (const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS"); !folder.isEmpty())
        grab.save(folder + u'/' + name + QStringLiteral(".png"));
}

// Screens and placement as a test says; windows are moved as on X11 unless it refuses, as
// Wayland does.
class ScriptedStage final : public WindowStage
{
public:
    // One screen of the same size as the Xvfb one, so the expected board frame is the same for
    // both stages until a test changes the list.
    QList<QRectF> frames{QRectF(0, 0, 1440, 900)};
    bool places = true;
    // Name and ability both follow the one flag, so they cannot disagree. The refusal trace is
    // expected to carry this name.
    [[nodiscard]] QString platform() const override { return places ? QStringLiteral("xcb") : QStringLiteral("wayland"); }
    [[nodiscard]] bool placesWindows() const override { return places; }
    [[nodiscard]] QList<QRectF> screenFrames() const override { return frames; }
    // When placement is refused the size is still applied and the position is left alone, so a
    // test can check the size of the board but not where it stands.
    void place(QWindow &window, const QRect &frame) override
    {
        if (places)
            window.setGeometry(frame);
        else
            window.resize(frame.size());
    }
    void bringFront(QWindow &window) override
    {
        // Shown first, because a hidden window cannot take the focus.
        window.show();
        window.requestActivate();
    }
    void changeScreens(QList<QRectF> next)
    {
        // The new list is stored before the signal goes out, so a handler that asks for
        // screenFrames() already sees it.
        frames = std::move(next);
        Q_EMIT screensChanged();
    }
};

// The desk's main window on the Xvfb screen, a board host over the real stage, the leave
// action and delayed retries counted.
class PhoneBoardWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected frames below are worked out for this platform and screen size. A fatal
        // failure in SetUp also keeps the test body from running.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through on-xvfb.sh";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
        // make() never passes this window to the host, which has to find it by itself.
        desk = std::make_unique<QQuickWindow>();
        desk->setTitle(PhoneBoardChrome::deskTitle());
        desk->setColor(QColor(0x10, 0x14, 0x18));
        desk->setGeometry(deskFrame);
        desk->show();
        // show() only asks for the window. Waiting for exposure means it is really on screen
        // before a test starts hiding it.
        ASSERT_TRUE(runUntil([&] { return desk->isExposed(); }));
    }

    void make(WindowStage &stage)
    {
        PhoneBoardHost::Hooks hooks;
        hooks.closeStrayWindows = [this] { ++strayCloses; };
        hooks.openMainWindowIfMissing = [this] { ++mainOpens; };
        // Retries are kept instead of timed, so a test runs them by hand without waiting. The
        // delay asked for must be 300 ms.
        hooks.later = [this](int ms, std::function<void()> fn) {
            EXPECT_EQ(ms, 300);
            laters.push_back(std::move(fn));
        };
        host = std::make_unique<PhoneBoardHost>(stage, hooks);
    }
    // A null picture is allowed and gives a board with nothing received yet. A failed ASSERT
    // leaves this helper only, so the calling test carries on after it.
    void boardOn(const QImage &picture = boardPicture())
    {
        host->apply(true, picture, [this] { ++exits; });
        ASSERT_NE(host->boardWindow(), nullptr);
        ASSERT_TRUE(runUntil([&] { return host->boardWindow()->isExposed(); }));
    }
    void boardOff()
    {
        host->apply(false, QImage(), [this] { ++exits; });
        // Lets work posted while turning off run before the caller looks at the windows and the
        // trace.
        QCoreApplication::processEvents();
    }
    // The board window as drawn.
    QImage grab()
    {
        // Needs a board that is on, since boardWindow() is null otherwise. The image comes back in
        // device pixels, so callers scale their coordinates.
        QQuickWindow *window = host->boardWindow();
        window->requestUpdate();
        QCoreApplication::processEvents();
        return window->grabWindow();
    }

    // Members are destroyed in reverse order, so the host goes before the desk and the real stage,
    // and the environment goes last.
    TestEnvironment env;
    QtWindowStage realStage;
    std::unique_ptr<QQuickWindow> desk;
    std::unique_ptr<PhoneBoardHost> host;
    // Retries the host has asked for and that have not run yet, oldest first.
    std::vector<std::function<void()>> laters;
    int exits = 0;
    int strayCloses = 0;
    int mainOpens = 0;
};

} // namespace

TEST_F(PhoneBoardWindow, BoardCoversTheDeskWithThePictureAndGivesTheDeskBack)
{
    ASSERT_FALSE(boardPicture().isNull());
    make(realStage);
    boardOn();
    QQuickWindow *board = host->boardWindow();
    EXPECT_FALSE(desk->isVisible());
    EXPECT_TRUE(board->isVisible());
    EXPECT_EQ(board->title(), PhoneBoardChrome::title());
    EXPECT_EQ(board->objectName(), PhoneBoardChrome::identifier);
    // One screen of 1440 x 900: a centred 16:9 window of 90 %.
    EXPECT_EQ(board->geometry(), QRect(72, 85, 1296, 729));
    EXPECT_EQ(strayCloses, 1);

    // The picture fills the window; a smaller one is scaled up.
    const QImage shown = grab();
    ASSERT_EQ(shown.size(), QSize(1296, 729) * board->devicePixelRatio());
    // Scaled back to the source size so the two images can be compared pixel by pixel. The limit
    // leaves room for what scaling up and down loses.
    const QImage back = shown.scaled(boardPicture().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(BoardStream::meanDifference(back, boardPicture()), 8.0);
    keepGrab(shown, QStringLiteral("phone-board"));

    boardOff();
    EXPECT_TRUE(desk->isVisible());
    // The frame must match to the pixel, not just the size, so the desk returns to where it stood.
    EXPECT_EQ(desk->frameGeometry(), deskFrame);
    EXPECT_EQ(desk->title(), PhoneBoardChrome::deskTitle());
    EXPECT_EQ(host->boardWindow(), nullptr);
    // Turning the board off through apply() is not a request to leave, so the callback stays
    // unused.
    EXPECT_EQ(exits, 0);

    // The whole trace is compared, which also fixes the order: the desk is hidden before the board
    // is placed, and restored before the board is reported closed.
    const QStringList expected{
        QStringLiteral("status phone board hide main 100,80 1100x720 hid=1"),
        QStringLiteral("status phone board window title=") + PhoneBoardChrome::title()
            + QStringLiteral(" covers=0 frame=72,85 1296x729"),
        QStringLiteral("status phone board restore main 1100x720"),
        QStringLiteral("status phone board window closed"),
    };
    EXPECT_EQ(traceLines(env), expected);
}

TEST_F(PhoneBoardWindow, PicturesOfTheBoardStreamReachTheWindowFromTheReaderThread)
{
    const BoardStream stream = BoardStream::make(QSize(640, 360), 3, 10);
    ASSERT_EQ(stream.reference.size(), 3) << stream.error.toStdString();
    SocketListener phone([&](int fd) {
        // In an Annex B stream a unit ends where the next start code begins. The extra unit
        // therefore marks the end of the third picture while the connection is still open.
        TestSockets::writeAll(fd, stream.annexB + QByteArray::fromHex("0000000109f0"));
        char byte = 0;
        (void)::recv(fd, &byte, 1, 0); // open until the reader goes
    });
    make(realStage);
    // Starts without a picture, so what is grabbed later can only have come from the stream.
    boardOn(QImage());
    // Raised in the sink's callback and read by the waiting test, hence atomic.
    std::atomic<int> pictures{0};
    PhoneBoardSink::Config config;
    config.dial = [&phone] { return TestSockets::connectLoopback(phone.port()); };
    // Declared after the listener and so destroyed before it, which lets the listener's recv()
    // end.
    PhoneBoardSink sink(config);
    sink.onFrame = [&](const QImage &picture) {
        // Handed over before counting, so a count of three means the third update() has been made.
        // The events processed after the wait let that picture reach the view.
        host->update(picture);
        ++pictures;
    };
    sink.start();
    ASSERT_TRUE(runUntil([&] { return pictures == 3; }));
    QCoreApplication::processEvents();
    const QImage shown = grab().scaled(QSize(640, 360), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(BoardStream::meanDifference(shown, stream.reference.last()), 8.0);
}

TEST_F(PhoneBoardWindow, PicturesArriveOnlyWhileActiveAndANewBoardHasNoStatusText)
{
    make(realStage);
    // Nothing is active yet, so both calls must be dropped and not saved up for the next board.
    // The missing status text after boardOn() below proves it.
    host->update(boardPicture());
    host->setStatusOverlay(QStringLiteral("双手放到桌面上"));
    EXPECT_EQ(host->frameView(), nullptr);

    // A 4:3 picture stands centred between black bars.
    QImage square(400, 300, QImage::Format_RGB32);
    square.fill(QColor(240, 240, 240));
    boardOn(square);
    EXPECT_EQ(host->frameView()->statusOverlay(), std::nullopt);
    QImage shown = grab();
    // Device pixels per window unit, as the points below are given for a 1296 x 729 window. At
    // that height a 4:3 picture is 972 wide, which leaves bars of 162 on either side: x = 20 is in
    // a bar and x = 648 in the picture.
    const double ratio = shown.width() / 1296.0;
    EXPECT_EQ(shown.pixelColor(QPoint(int(20 * ratio), int(360 * ratio))), QColor(Qt::black));
    EXPECT_GT(shown.pixelColor(QPoint(int(648 * ratio), int(360 * ratio))).lightness(), 200);

    // The status text sits on a dark plate in the middle of the board.
    host->setStatusOverlay(QStringLiteral("双手放到桌面上"));
    shown = grab();
    keepGrab(shown, QStringLiteral("phone-board-status"));
    // A point 60 left of and 24 above the middle, (588, 340), meant to hit the plate beside the
    // text. The bare picture there would have a lightness of 240.
    const QPoint plateEdge(int((648 - 60) * ratio), int((364 - 24) * ratio));
    EXPECT_LT(shown.pixelColor(plateEdge).lightness(), 200);
    EXPECT_GT(shown.pixelColor(QPoint(int(648 * ratio), int(60 * ratio))).lightness(), 200) << "picture away from it";

    boardOff();
    // A late picture must not bring the window back.
    host->update(boardPicture());
    EXPECT_EQ(host->boardWindow(), nullptr);
}

TEST_F(PhoneBoardWindow, TurnedOnTwiceTheDeskStillComesBackToItsFirstFrame)
{
    make(realStage);
    boardOn();
    desk->setGeometry(QRect(0, 0, 800, 600)); // moved while hidden
    // The second turn-on must not take 800 x 600 as the frame to restore; the one remembered from
    // the first has to survive.
    boardOn();
    EXPECT_FALSE(desk->isVisible());
    boardOff();
    EXPECT_EQ(desk->frameGeometry(), deskFrame);

    // Off while already off: nothing more happens.
    const qsizetype lines = traceLines(env).size();
    boardOff();
    EXPECT_EQ(traceLines(env).size(), lines);
    EXPECT_TRUE(desk->isVisible());
}

TEST_F(PhoneBoardWindow, ClosingTheBoardAsksToLeaveOnceAndTheBoardStays)
{
    make(realStage);
    boardOn();
    QCloseEvent close;
    // sendEvent() delivers at once and does not take ownership, so the event can live on the stack
    // and be read right after.
    QCoreApplication::sendEvent(host->boardWindow(), &close);
    EXPECT_FALSE(close.isAccepted());
    ASSERT_TRUE(runUntil([&] { return exits == 1; }));
    // Gives a second, unwanted leave call the chance to arrive before the count is checked again.
    // The board stays up until apply(false).
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(host->boardWindow()->isVisible());
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status phone board close")));
}

TEST_F(PhoneBoardWindow, TheDeskMadeKeyWhileTheBoardIsUpIsHiddenAgain)
{
    make(realStage);
    boardOn();
    // The board must hold the focus first, otherwise the wait below could not show that it was
    // taken back from the desk.
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == host->boardWindow(); }));
    desk->show();
    desk->requestActivate();
    ASSERT_TRUE(runUntil([&] { return !desk->isVisible() && QGuiApplication::focusWindow() == host->boardWindow(); }));
    // orderFront does nothing once the board is off.
    boardOff();
    host->orderFront();
    EXPECT_EQ(host->boardWindow(), nullptr);
}

TEST_F(PhoneBoardWindow, WithoutADeskWindowTheHideIsRetriedSixTimesThenTheDeskIsReopened)
{
    // Destroyed before the board goes on, so the host finds no desk to hide.
    desk.reset();
    make(realStage);
    boardOn();
    // The bound of ten stops the test from looping for ever if the host kept asking for retries.
    for (int tries = 0; tries < 10 && !laters.empty(); ++tries) {
        // Taken out of the list before it runs, because the call may queue the next retry and so
        // change the list.
        auto next = std::move(laters.front());
        laters.erase(laters.begin());
        next();
    }
    QStringList misses;
    // Counted from 0, field 5 of "status phone board hide miss tries=0" is "tries=0".
    for (const QString &line : traceLines(env))
        if (line.startsWith(QStringLiteral("status phone board hide miss")))
            misses.append(line.section(u' ', 5, 5));
    EXPECT_EQ(misses, QStringList({"tries=0", "tries=1", "tries=2", "tries=3", "tries=4", "tries=5"}));
    EXPECT_TRUE(laters.empty());

    // A missing desk is asked for when the board goes off, not when the retries run out.
    boardOff();
    ASSERT_TRUE(runUntil([&] { return mainOpens == 1; }));
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status phone board restore main missing")));
}

TEST_F(PhoneBoardWindow, ASecondScreenIsCoveredWholeAndScreenChangesMoveTheBoard)
{
    ScriptedStage stage;
    make(stage);
    boardOn();
    EXPECT_EQ(host->boardWindow()->geometry(), QRect(72, 85, 1296, 729));
    // The second screen exists in the stage alone. With two screens the board takes the whole
    // second one instead of 90 % of the first, and strays are closed again after the move.
    stage.changeScreens({QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)});
    EXPECT_EQ(host->boardWindow()->geometry(), QRect(1440, 0, 1920, 1080));
    EXPECT_EQ(strayCloses, 2);
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status phone board window title=") + PhoneBoardChrome::title()
                                         + QStringLiteral(" covers=1 frame=1440,0 1920x1080")));
}

TEST_F(PhoneBoardWindow, WhereTheWindowSystemRefusesPlacementTheBoardStillShows)
{
    ScriptedStage stage;
    stage.places = false;
    make(stage);
    boardOn();
    EXPECT_TRUE(host->boardWindow()->isVisible());
    // The size alone is checked, as this stage leaves the position to the window system.
    EXPECT_EQ(host->boardWindow()->size(), QSize(1296, 729));
    EXPECT_FALSE(desk->isVisible());
    EXPECT_TRUE(traceLines(env).contains(QStringLiteral("status phone board placement refused platform=wayland")));
    boardOff();
    EXPECT_TRUE(desk->isVisible());
}
