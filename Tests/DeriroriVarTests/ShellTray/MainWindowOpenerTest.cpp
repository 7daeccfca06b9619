#include "DeskShell/PhoneBoardChrome.h"
#include "Shell/DeskWindowGate.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Made {
    QString title;
    QString objectName;
    bool visible = false;
    bool held = false; // attached to the gate, then hidden or not as above
};

} // namespace

// First match wins: the phone board while it is up (the BoardHost tests), the held desk
// window, a visible desk window, the application's own hidden desk window; else nothing, and
// the trace says so. A window that only looks like the board is not the desk's board.
TEST(MainWindowOpener, BringsForwardTheFirstOfBoardHeldVisibleAndOwnDeskWindow)
{
    const QString desk = PhoneBoardChrome::deskTitle();
    const QString board = PhoneBoardChrome::identifier;
    struct Case {
        const char *name;
        bool boardActive = false;
        std::vector<Made> windows;
        bool opened = true;
        int shown = -1; // the window made visible, by index
        QStringList trace;
        bool mainAfter = true; // hasMainWindow() afterwards
    };
    const Case cases[] = {
        {"board up but no board window yet: the desk", true,
         {{desk, "board", false, true}, {PhoneBoardChrome::title(), board}}, true, 0,
         {"status desk window show from menu bar"}},
        {"the held window, hidden", false, {{desk, "board", false, true}}, true, 0,
         {"status desk window show from menu bar"}},
        {"a visible desk window", false, {{desk, "board", true}}, true, 0, {}},
        {"the application's own hidden desk window", false, {{PhoneBoardChrome::title(), board}, {desk, "board"}}, true, 1,
         {"status main window menu " + desk}},
        {"an about window is not the desk", false, {{"关于 " + desk, "board"}}, false, -1, {"status main window menu missing"}, false},
        {"nothing", false, {}, false, -1, {"status main window menu missing"}, false},
    };
    SessionKit kit;
    std::unique_ptr<SessionStore> session = kit.open();
    ZizivizoAppDelegate::setSession(session.get());
    const auto done = qScopeGuard([] { ZizivizoAppDelegate::setSession(nullptr); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(kit.env.tracePath());
        session->link()->setPhoneBoardActive(c.boardActive);
        std::vector<std::unique_ptr<QWindow>> made;
        for (const Made &m : c.windows) {
            auto window = std::make_unique<QWindow>();
            window->setTitle(m.title);
            window->setObjectName(m.objectName);
            window->resize(320, 200);
            if (m.held) {
                window->show();
                DeskWindowGate::shared().attach(window.get());
            }
            window->setVisible(m.visible);
            made.push_back(std::move(window));
        }
        EXPECT_EQ(ZizivizoAppDelegate::openMainWindowIfMissing(), c.opened);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->isVisible(), c.windows[i].visible || int(i) == c.shown) << i;
        EXPECT_EQ(traceLines(kit.env).filter(QRegularExpression(QStringLiteral("^status (main|desk) window"))), c.trace);
        EXPECT_EQ(ZizivizoAppDelegate::hasMainWindow(), c.mainAfter);
    }
}
