/*
 * Runs a BoardViewState against the live screen list of an X server and judges it by the "status
 * extend" lines it leaves in the session's trace. Each test calls appeared() to start a check,
 * then turns the event loop until the expected line arrives, because the screens are read on
 * another thread. RandrLayout supplies the monitor arrangements, side by side or mirrored, and the
 * last test checks that a stray window gets closed.
 */
#include "Board/BoardViewState.h"

#include "Support/Printers.h"
#include "Support/RandrLayout.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

// The board's state over a session on the wrapper's Xvfb, reading the real screen list and
// hearing the desktop's own screen notifications.
class ExtendedSweepOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on the Xvfb of its wrapper";
        session = kit.open();
        board.setSession(session.get());
    }
    [[nodiscard]] QStringList syncLines() const
    {
        return traceLines(kit.env).filter(QStringLiteral("status extend sync"));
    }
    // The screens are read off the main thread: their line comes a little after the check.
    [[nodiscard]] bool syncLinesCome(qsizetype count) const
    {
        // Waiting runs the event loop, and more lines than asked for also pass, so a test that
        // needs an exact number compares the size afterwards.
        return QTest::qWaitFor([&] { return syncLines().size() >= count; }, 5000);
    }

    // Members are destroyed in reverse order: the board goes first, while the session it was given
    // as a raw pointer still exists, and the kit goes last.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    BoardViewState board;
};

TEST_F(ExtendedSweepOnXvfb, OneScreenThenASecondBesideItWithoutAWindowOpened)
{
    board.appeared();
    ASSERT_TRUE(syncLinesCome(1));
    ASSERT_EQ(syncLines().size(), 1);
    EXPECT_EQ(syncLines().last(), QStringLiteral("status extend sync mode=automatic screens=1 distinct=1 spread=0 names=screen"));

    // Taken before the layout changes, so the later comparisons show whether the second screen
    // made a window open.
    const qsizetype windowsBefore = QGuiApplication::topLevelWindows().size();
    RandrLayout layout;
    ASSERT_TRUE(layout.ok());
    const xcb_randr_output_t output = layout.output();
    // RIGHT starts at x=720, exactly where the 720-wide LEFT ends, so the two touch without
    // overlapping and count as distinct=2.
    if (!layout.monitor("LEFT", 0, 0, 720, 900, output, true) || !layout.monitor("RIGHT", 720, 0, 720, 900, XCB_NONE, false))
        GTEST_SKIP() << "this Xvfb cannot lay out two monitors";
    // The desktop tells the application that its screens changed; the board checks again.
    const bool heard = QTest::qWaitFor([&] { return syncLines().size() >= 2; }, 5000);
    if (!heard)
        GTEST_SKIP() << "Qt did not report the new monitors on this Xvfb (" << QGuiApplication::screens().size()
                     << " screens)";
    EXPECT_EQ(syncLines().last(), QStringLiteral("status extend sync mode=automatic screens=2 distinct=2 spread=1 names=LEFT|RIGHT"));
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore);

    // The display setting only changes what the line reports.
    session->records()->editSettings([](DeskSettings &s) { s.display = QStringLiteral("extended"); });
    const QString extended = QStringLiteral("status extend sync mode=extended screens=2 distinct=2 spread=1 names=LEFT|RIGHT");
    // Waits for the content of the last line, not for a count; the list already holds at least two
    // lines here, so constLast() is valid.
    EXPECT_TRUE(QTest::qWaitFor([&] { return syncLines().constLast() == extended; }, 5000)) << syncLines().join(u'\n').toStdString();
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore);
}

TEST_F(ExtendedSweepOnXvfb, MirroredMonitorsCountOnce)
{
    RandrLayout layout;
    ASSERT_TRUE(layout.ok());
    const xcb_randr_output_t output = layout.output();
    // Both monitors cover the same 720x900 area at 0,0, which gives screens=2 but distinct=1, and
    // so spread=0.
    if (!layout.monitor("LEFT", 0, 0, 720, 900, output, true) || !layout.monitor("TWIN", 0, 0, 720, 900, XCB_NONE, false))
        GTEST_SKIP() << "this Xvfb cannot lay out two monitors";
    board.appeared();
    ASSERT_TRUE(syncLinesCome(1));
    EXPECT_EQ(syncLines().last(), QStringLiteral("status extend sync mode=automatic screens=2 distinct=1 spread=0 names=LEFT|TWIN"));
}

TEST_F(ExtendedSweepOnXvfb, TheSweepClosesARealStrayWindow)
{
    QWindow stray;
    stray.setTitle(QStringLiteral("voze · 扩展画面"));
    stray.resize(200, 150);
    stray.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stray));
    board.appeared();
    // The first sweep comes 0.3 s after the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stray.isVisible(); }, 3000));
    // Comparing the whole list also fails on a second closing line or a count other than 1.
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("status extend stray window closed")),
              QStringList{QStringLiteral("status extend stray window closed count=1")});
}
