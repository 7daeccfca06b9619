/*
 * Installs the local proof and checks which windows and input events it writes to the trace. Two
 * windows are shown first so that it has to pick the desk; synthetic presses and wheel turns are
 * then sent through the application, and the trace must hold the window line followed by one line
 * per counted event.
 */
#include "Platform/GesturePointer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {
void press(QObject *to, Qt::MouseButton button)
{
    // sendEvent delivers before it returns and takes no ownership, so an event on the stack is
    // fine.
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

void wheel(QObject *to, QPoint pixels, QPoint angle)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(to, &event);
}
}

// The proof is installed once per process, so the whole of it is one test.
TEST(GesturePointer, TheLocalProofTracesTheDeskWindowAndTheEventsReachingItOnce)
{
    TestEnvironment env;
    QWindow small;
    small.resize(300, 200);
    small.show();
    QWindow desk;
    desk.setGeometry(40, 30, 1100, 720);
    desk.show();
    ASSERT_TRUE(runUntil([&] { return desk.isExposed() || desk.isVisible(); }));

    GesturePointer::installLocalProof(std::chrono::milliseconds(0));
    // The second call must change nothing; a repeated window line would break the exact list
    // below.
    GesturePointer::installLocalProof(std::chrono::milliseconds(0));
    ASSERT_TRUE(runUntil([&] { return !traceLines(env).filter(QStringLiteral("status window")).isEmpty(); }));
    const QRect frame = desk.frameGeometry();
    // The one window line is for the larger window, not the 300 by 200 one, and gives the outer
    // frame rather than the content area.
    EXPECT_EQ(traceLines(env), QStringList{QStringLiteral("status window id=%1 x=%2 y=%3 w=%4 h=%5")
                                               .arg(desk.winId())
                                               .arg(frame.x())
                                               .arg(frame.y())
                                               .arg(frame.width())
                                               .arg(frame.height())});

    QObject notAWindow;
    press(&desk, Qt::LeftButton);
    press(&notAWindow, Qt::LeftButton); // an item's copy of a press is not counted again
    press(&small, Qt::RightButton);
    press(&desk, Qt::MiddleButton);
    wheel(&desk, QPoint(), QPoint(0, -240));
    wheel(&desk, QPoint(0, 7), QPoint(0, 120));
    // mid(1) skips the window line. Six events leave four lines: the press on the plain object and
    // the middle button are not traced, while the press on the small window is. An angle of -240
    // without pixels becomes -240 / 120 = -2.0; where pixels are given they win, so 7 is traced as
    // 7.0 despite the angle of 120.
    EXPECT_EQ(traceLines(env).mid(1), (QStringList{"status hid left-down", "status hid right-down",
                                                   "status hid wheel dy=-2.0", "status hid wheel dy=7.0"}));
}
