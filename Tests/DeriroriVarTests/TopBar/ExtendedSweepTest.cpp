/*
 * Tests the closing of stray extended-screen windows at three levels: the trace line made from a
 * list of screens, one direct sweep, and the sweeps a board schedules. In the board tests the
 * screens come from a list and the delays from TimedDelays, so a check writes its sync line at
 * once while its four sweeps wait until the test advances the clock. Results are read back from
 * the trace and from whether the test's own windows are closed.
 */
#include "TimedDelays.h"

#include "Board/BoardViewState.h"
#include "Platform/ScreenFacts.h"
#include "Screens/ExtendedWindowSweep.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/StrayWindows.h"
#include "Support/TraceLines.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Reads the test's list through a pointer at each call, so the list has to outlive the source and
// a later change to it shows at the next check.
class ListedScreens : public ScreenSource {
public:
    explicit ListedScreens(QList<ScreenFacts> *screens) : m_screens(screens) {}
    std::optional<QList<ScreenFacts>> screens() override { return *m_screens; }

private:
    QList<ScreenFacts> *m_screens;
};

ScreenFacts screen(const char *name, QRectF frame)
{
    ScreenFacts facts;
    facts.name = QString::fromUtf8(name);
    facts.frame = frame;
    return facts;
}

} // namespace

TEST(ExtendedWindowSweep, TheSyncLineCountsScreensPlacesAndSpread)
{
    struct Case {
        const char *name;
        QList<ScreenFacts> screens;
        QString line;
    };
    const QRectF main(0, 0, 1440, 900);
    // Distinct counts places rather than screens, and spread is 1 once there are two places. In
    // the third row B is half a point off in x, width and height and still shares A's place; at x
    // 1440 it is a place of its own. The line ends in a newline here, while the lines read back
    // from the trace have none.
    const Case cases[] = {
        {"one screen", {screen("内建屏", main)}, "status extend sync mode=automatic screens=1 distinct=1 spread=0 names=内建屏\n"},
        {"mirrored: the same frame",
         {screen("A", main), screen("B", main)},
         "status extend sync mode=automatic screens=2 distinct=1 spread=0 names=A|B\n"},
        {"mirrored within a point",
         {screen("A", main), screen("B", QRectF(0.5, 0, 1440.5, 899.5))},
         "status extend sync mode=automatic screens=2 distinct=1 spread=0 names=A|B\n"},
        {"a second screen beside the main one",
         {screen("A", main), screen("B", QRectF(1440, 0, 1920, 1080))},
         "status extend sync mode=automatic screens=2 distinct=2 spread=1 names=A|B\n"},
        {"no screens listed", {}, "status extend sync mode=automatic screens=0 distinct=0 spread=0 names=\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtendedWindowSweep::syncLine(QStringLiteral("automatic"), c.screens), c.line);
    }
}

TEST(ExtendedWindowSweep, ASweepClosesStrayWindowsAndCountsOnlyTheVisibleTitledOnes)
{
    TestEnvironment env;
    // One window for each way to match: by title while visible, by title while hidden, by the
    // identifier under an unrelated title, and the desk itself, which matches neither and has to
    // stay open.
    const auto visibleTitled = titledWindow(QStringLiteral("书桌 · 扩展画面 2"), {}, true);
    const auto hiddenTitled = titledWindow(QStringLiteral("扩展画面"), {}, false);
    const auto byIdentifier = titledWindow(QStringLiteral("第二屏"), QStringLiteral("extended"), true);
    const auto desk = titledWindow(QStringLiteral("voze"), QStringLiteral("board"), true);
    ExtendedWindowSweep::sweep();
    EXPECT_TRUE(windowClosed(*visibleTitled));
    EXPECT_TRUE(windowClosed(*hiddenTitled));
    EXPECT_TRUE(windowClosed(*byIdentifier));
    EXPECT_FALSE(windowClosed(*desk));
    // Three windows were closed but the count is 1: the hidden one and the one known only by its
    // identifier are left out of it.
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral("status extend stray window closed count=1")});

    // The closed windows still exist as objects at this point, so this also shows that a sweep
    // does not count them again.
    ExtendedWindowSweep::sweep();
    EXPECT_EQ(traceLines(env).size(), 1) << "a sweep that finds nothing writes nothing";
}

namespace {

// The board's state over a session, its screens and sweep delays the test's own.
class BoardSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open();
        // The source and the delay go in before the session, so whatever the board does once it
        // has a session already uses the test's screens and clock.
        board.extendedSweep().setSource(std::make_unique<ListedScreens>(&screens));
        board.extendedSweep().setDelay(delays.delay());
        board.setSession(session.get());
    }
    [[nodiscard]] QStringList syncLines() const
    {
        return traceLines(kit.env).filter(QStringLiteral("status extend sync"));
    }

    // Members are destroyed from the last up, so the board goes before the delays, the screens and
    // the session that it reaches through pointers.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QList<ScreenFacts> screens{screen("A", QRectF(0, 0, 1440, 900)), screen("B", QRectF(1440, 0, 1920, 1080))};
    TimedDelays delays;
    BoardViewState board;
};

} // namespace

TEST_F(BoardSweep, EachCheckTracesTheScreensAndSweepsFourTimesWithoutOpeningAWindow)
{
    const qsizetype windowsBefore = QGuiApplication::topLevelWindows().size();
    board.appeared();
    EXPECT_EQ(syncLines(), QStringList{QStringLiteral("status extend sync mode=automatic screens=2 distinct=2 spread=1 names=A|B")});
    EXPECT_EQ(delays.asked, (std::vector<std::chrono::milliseconds>{300ms, 1000ms, 2500ms, 5000ms}));
    EXPECT_EQ(board.extendedCloseRequest(), 1);

    session->records()->editSettings([](DeskSettings &s) { s.display = QStringLiteral("extended"); });
    // This is a check of its own although neither the mode nor the screens changed, which is why
    // the last two lines are the same.
    session->link()->setPhoneBoardActive(true);
    EXPECT_EQ(syncLines(), (QStringList{
                               QStringLiteral("status extend sync mode=automatic screens=2 distinct=2 spread=1 names=A|B"),
                               QStringLiteral("status extend sync mode=extended screens=2 distinct=2 spread=1 names=A|B"),
                               QStringLiteral("status extend sync mode=extended screens=2 distinct=2 spread=1 names=A|B"),
                           }));
    EXPECT_EQ(delays.asked.size(), 12u) << "every check adds its own four sweeps";
    EXPECT_EQ(board.extendedCloseRequest(), 1) << "the close request goes out once";
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore) << "no window is opened";

    // A sweep reads the windows when it runs, not when it was scheduled.
    const auto stray = titledWindow(QStringLiteral("扩展画面"), {}, true);
    // All twelve sweeps were queued at time 0. At 0.3 s the three first ones run: one closes the
    // window and writes the line, the other two find nothing.
    delays.advance(0.3);
    EXPECT_TRUE(windowClosed(*stray));
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("stray window closed")).size(), 1);
    // The clock is now at 5.3 s, past the last sweeps at 5 s, so the remaining nine run and the
    // queue empties without a second line.
    delays.advance(5.0);
    EXPECT_TRUE(delays.waiting.empty());
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("stray window closed")).size(), 1);
}

TEST_F(BoardSweep, TheSweepsOfAGoneBoardDoNotRun)
{
    auto gone = std::make_unique<BoardViewState>();
    gone->extendedSweep().setSource(std::make_unique<ListedScreens>(&screens));
    gone->extendedSweep().setDelay(delays.delay());
    gone->setSession(session.get());
    gone->appeared();
    // The four sweeps stay in the queue, but their guard is now null, so advance() takes them out
    // without running them.
    gone.reset();
    const auto stray = titledWindow(QStringLiteral("扩展画面"), {}, true);
    // Six seconds go past the longest delay of 5 s, so a sweep that ignored its guard would have
    // closed the window by now.
    delays.advance(6);
    EXPECT_FALSE(windowClosed(*stray));
}
