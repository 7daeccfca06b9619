#include "DeskRun.h"

#include "DeskShell/PhoneBoardChrome.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/Printers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

void closeWindow(QWindow &window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
}

// Closing a product window is traced only after the launch's first 8 s and while no quit is
// under way; other windows never. An ending that no quit path asked for is refused.
TEST(DeskEndings, ClosedWindowsAreTracedAfterEightSecondsAndStrayEndingsRefused)
{
    TestEnvironment env;
    qint64 now = 1000;
    ZizivizoAppDelegate delegate([&] { return now; });
    delegate.guardEndings();
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    QWindow desk;
    desk.setTitle(PhoneBoardChrome::deskTitle());
    QWindow other;
    other.setTitle(QStringLiteral("截图"));
    const QString closed = QStringLiteral("desk window closed; stay in menu bar");

    now = 1000 + 5000;
    closeWindow(desk);
    EXPECT_TRUE(tracedLines(env, closed).isEmpty()) << "5 s after the launch";
    now = 1000 + 10000;
    closeWindow(other);
    EXPECT_TRUE(tracedLines(env, closed).isEmpty()) << "no product window";
    closeWindow(desk);
    EXPECT_EQ(tracedLines(env, closed).size(), 1) << "10 s after the launch";

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(quit.isAccepted());
    EXPECT_TRUE(traced(env, QStringLiteral("terminate cancelled; stay in menu bar")));

    // Once a quit was asked for, closing is its business: nothing more is traced.
    DeskWindowGate::shared().setQuitRequested();
    closeWindow(desk);
    EXPECT_EQ(tracedLines(env, closed).size(), 1);
}

} // namespace
