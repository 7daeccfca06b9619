/*
 * Checks what becomes of a close request under the window gate: an attached window is hidden, or
 * minimised when it has to stay, and one that isn't attached, is a duplicate or follows a quit
 * really closes. Hidden and closed windows both report isVisible() false, so the tests also
 * compare the trace lines read through their own TestEnvironment. The gate and the menu bar are
 * shared by the whole process, so a setting changed in one test lasts into the next unless it is
 * put back.
 */
#include "DeskShell/PhoneBoardChrome.h"
#include "Shell/DeskMenuBar.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The caller owns the window. Tests declare it after their TestEnvironment, so it is destroyed
// first. It starts out shown, so a later isVisible() of false comes from the close under test.
std::unique_ptr<QWindow> shownWindow(const QString &title, const QString &objectName = {})
{
    auto window = std::make_unique<QWindow>();
    window->setTitle(title);
    window->setObjectName(objectName);
    window->resize(320, 200);
    window->show();
    return window;
}

} // namespace

TEST(DeskWindowGateClose, ClosingTheDeskWindowHidesItAndTheTrayShowsItAgain)
{
    TestEnvironment env;
    DeskWindowGate &gate = DeskWindowGate::shared();
    // A quit requested earlier in this process would still stand here, and then the close below
    // would not be turned into a hide.
    ASSERT_FALSE(gate.quitRequested());
    const auto desk = shownWindow(PhoneBoardChrome::deskTitle(), QStringLiteral("board"));
    gate.attach(desk.get());
    gate.attach(desk.get()); // attached once however often the refresh attaches it
    EXPECT_EQ(gate.heldWindow(), desk.get());

    desk->close();
    EXPECT_FALSE(desk->isVisible());
    EXPECT_EQ(gate.heldWindow(), desk.get()) << "kept, only hidden";
    // The whole list is compared, so a close handled twice because of the second attach would show
    // up as an extra line.
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral("status desk window close -> hide to menu bar")});

    EXPECT_TRUE(gate.reveal());
    EXPECT_TRUE(desk->isVisible());
    EXPECT_EQ(traceLines(env).last(), QStringLiteral("status desk window show from menu bar"));
}

TEST(DeskWindowGateClose, WithoutATrayTheClosedWindowIsMinimisedAndStaysTheWayIn)
{
    TestEnvironment env;
    DeskWindowGate &gate = DeskWindowGate::shared();
    const auto desk = shownWindow(PhoneBoardChrome::deskTitle());
    gate.attach(desk.get());
    gate.setWindowStays(true);
    desk->close();
    // Put back at once because the gate outlives this test; left on, later closes would minimise
    // where other tests expect a hide.
    gate.setWindowStays(false);
    // A minimised window still counts as visible in Qt, so it takes both checks to tell it from a
    // hidden one.
    EXPECT_TRUE(desk->isVisible());
    EXPECT_TRUE(desk->windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral("status desk window close -> minimise; no menu bar")});

    EXPECT_TRUE(gate.reveal());
    EXPECT_FALSE(desk->windowStates().testFlag(Qt::WindowMinimized));
}

TEST(DeskWindowGateClose, ThePhoneBoardWindowIsNeverAttachedAndClosesNormally)
{
    TestEnvironment env;
    DeskWindowGate &gate = DeskWindowGate::shared();
    const auto desk = shownWindow(PhoneBoardChrome::deskTitle());
    const auto board = shownWindow(PhoneBoardChrome::title(), PhoneBoardChrome::identifier);
    const auto other = shownWindow(QStringLiteral("截图"));
    DeskMenuBar::shared().rebindWindow();
    EXPECT_TRUE(gate.isAttached(desk.get()));
    EXPECT_FALSE(gate.isAttached(board.get()));
    EXPECT_FALSE(gate.isAttached(other.get())) << "not a product window";
    // rebindWindow() has already passed the board over; this direct call checks that attach()
    // refuses it as well, without letting go of the desk window.
    gate.attach(board.get());
    EXPECT_FALSE(gate.isAttached(board.get()));
    EXPECT_EQ(gate.heldWindow(), desk.get());

    board->close();
    other->close();
    EXPECT_FALSE(board->isVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_TRUE(desk->isVisible());
    EXPECT_TRUE(traceLines(env).isEmpty());
}

// A second product window (the help page) may come and go; the desk window stays the one held,
// and closing one of them leaves the other as it was.
TEST(DeskWindowGateClose, TheDeskWindowStaysHeldBesideASecondProductWindow)
{
    TestEnvironment env;
    DeskWindowGate &gate = DeskWindowGate::shared();
    const auto desk = shownWindow(PhoneBoardChrome::deskTitle(), QStringLiteral("board"));
    const auto help = shownWindow(QStringLiteral("voze 帮助"));
    DeskMenuBar::shared().rebindWindow();
    EXPECT_TRUE(gate.isAttached(help.get()));
    EXPECT_EQ(gate.heldWindow(), desk.get());

    desk->close();
    EXPECT_FALSE(desk->isVisible());
    EXPECT_TRUE(help->isVisible());
    // With the desk window hidden and the help page showing, another rebind moves the hold to the
    // help page.
    DeskMenuBar::shared().rebindWindow();
    EXPECT_EQ(gate.heldWindow(), help.get()) << "the visible one is attached last";
    help->close();
    EXPECT_FALSE(help->isVisible());
    // One line from the desk window's close and one from the help page's: both leave the same
    // text.
    EXPECT_EQ(traceLines(env).count(QStringLiteral("status desk window close -> hide to menu bar")), 2);
}

TEST(DeskWindowGateClose, ADuplicateDeskWindowReallyClosesAndTheKeptOneIsHeld)
{
    TestEnvironment env;
    DeskWindowGate &gate = DeskWindowGate::shared();
    const auto first = shownWindow(PhoneBoardChrome::deskTitle());
    const auto second = shownWindow(PhoneBoardChrome::deskTitle());
    gate.attach(first.get());
    gate.attach(second.get());
    DeskWindowGate::closeDuplicateDeskWindows({first.get(), second.get()}, first.get());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(gate.isAttached(second.get()));
    EXPECT_EQ(gate.heldWindow(), first.get());
    // The second window was attached, so an ordinary close would have traced a hide; this single
    // line shows it went as a duplicate instead.
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral("status duplicate desk window closed")});
}

// Quitting cannot be taken back within a process, so it is played in a child of its own.
TEST(DeskWindowGateCloseDeathTest, AfterTheTrayQuitTheWindowClosesAndTheDeskEnds)
{
    // In this style the child starts the program afresh and runs only this test, rather than
    // carrying on from a fork of a process where Qt is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestEnvironment env;
            const auto desk = shownWindow(PhoneBoardChrome::deskTitle());
            DeskWindowGate::shared().attach(desk.get());
            bool ended = false;
            bool quitting = false;
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { ended = true; });
            // From inside the running loop, as the tray menu's item is chosen.
            QTimer::singleShot(0, [&] {
                DeskMenuBar::shared().quitDesk();
                quitting = DeskWindowGate::shared().quitRequested();
                // Has to follow quitDesk(): closed before it, the window would be hidden to the
                // menu bar and leave a second trace line, and the child would exit with 1.
                desk->close();
            });
            QCoreApplication::exec();
            const bool traced = traceLines(env) == QStringList{QStringLiteral("status menu bar quit")};
            std::exit(quitting && !desk->isVisible() && ended && traced ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
