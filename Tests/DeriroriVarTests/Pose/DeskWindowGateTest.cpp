/*
 * Checks which desk windows DeskWindowGate closes when several are open, and that it traces one
 * line for each window it closes. A table row gives titles, starting visibility and the key
 * window; the helpers turn it into real QWindows, hand out raw pointers to them and read
 * visibility back in the same order. One test passes windows and key window in, the other calls
 * the function without arguments and relies on the application's own windows and focus.
 */
#include "DeskShell/PhoneBoardChrome.h"
#include "Shell/DeskWindowGate.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Shown {
    QString title;
    bool visible = true;
};

// Offscreen windows with the given titles, shown unless told otherwise.
std::vector<std::unique_ptr<QWindow>> windows(const QList<Shown> &shown)
{
    // The returned vector owns the windows, so they are gone when the caller's scope ends and
    // cannot be counted as desks by a later case or test.
    std::vector<std::unique_ptr<QWindow>> made;
    for (const Shown &s : shown) {
        auto window = std::make_unique<QWindow>();
        window->setTitle(s.title);
        window->resize(320, 200);
        if (s.visible)
            window->show();
        made.push_back(std::move(window));
    }
    return made;
}

QList<bool> stillVisible(const std::vector<std::unique_ptr<QWindow>> &made)
{
    QList<bool> visible;
    for (const auto &window : made)
        visible << window->isVisible();
    return visible;
}

QList<QWindow *> pointers(const std::vector<std::unique_ptr<QWindow>> &made)
{
    QList<QWindow *> list;
    for (const auto &window : made)
        list << window.get();
    return list;
}

} // namespace

TEST(DeskWindowGate, KeepsOneDeskWindowAndLeavesTheOthersAlone)
{
    const QString desk = PhoneBoardChrome::deskTitle();
    struct Case {
        const char *name;
        QList<Shown> shown;
        int key; // -1: none
        // Matches shown index for index; a window that started hidden is false here too.
        QList<bool> visible;
    };
    const Case cases[] = {
        {"one desk and the board", {{desk}, {PhoneBoardChrome::title()}}, -1, {true, true}},
        {"two desks, the second key", {{desk}, {QStringLiteral("电脑主控")}}, 1, {false, true}},
        {"three desks, none key", {{desk}, {desk}, {QStringLiteral(" ") + desk}}, -1, {true, false, false}},
        {"a hidden desk is not counted", {{desk}, {desk, false}}, -1, {true, false}},
        {"about and phone-master windows are not desks",
         {{desk}, {QStringLiteral("关于 ") + desk}, {QStringLiteral("手机主控 ") + desk}},
         -1,
         {true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        const auto made = windows(c.shown);
        DeskWindowGate::closeDuplicateDeskWindows(pointers(made), c.key >= 0 ? made[size_t(c.key)].get() : nullptr);
        EXPECT_EQ(stillVisible(made), c.visible);
        // A window hidden from the start was not closed by the gate, so it is subtracted: three
        // desks give 2 - 0 = 2 trace lines, the hidden desk gives 1 - 1 = 0 and an empty trace.
        const qsizetype closed = std::count(c.visible.begin(), c.visible.end(), false)
            - std::count_if(c.shown.begin(), c.shown.end(), [](const Shown &s) { return !s.visible; });
        EXPECT_EQ(traceLines(env), QStringList(closed, QStringLiteral("status duplicate desk window closed")));
    }
}

// The application's own windows: the focused one stays.
TEST(DeskWindowGate, TheFocusedDeskWindowOfTheApplicationStays)
{
    TestEnvironment env;
    const auto made = windows({{PhoneBoardChrome::deskTitle()}, {PhoneBoardChrome::deskTitle()}});
    // Activation is asynchronous. The second window is chosen because the first one stays when no
    // window is key, which would hide a gate that ignores focus.
    made[1]->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(made[1].get()));
    DeskWindowGate::closeDuplicateDeskWindows();
    EXPECT_EQ(stillVisible(made), (QList<bool>{false, true}));
    EXPECT_EQ(traceLines(env).size(), 1);
}
