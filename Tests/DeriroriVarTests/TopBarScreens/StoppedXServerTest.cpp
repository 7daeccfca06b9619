#include "Board/BoardViewState.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Platform/XReplies.h"
#include "Shell/DeskMenuBar.h"
#include "Shell/DeskWindowGate.h"

#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr auto stoppedFor = 2s;

} // namespace

// The wrapper's X server stopped (SIGSTOP) and let go again by a thread of its own, so that a
// main thread waiting on the server's reply is let go too and the wait shows as its sleep.
class StoppedServer {
public:
    explicit StoppedServer(pid_t server) : m_server(server)
    {
        ::kill(m_server, SIGSTOP);
        m_going = std::thread([this] {
            std::this_thread::sleep_for(stoppedFor);
            ::kill(m_server, SIGCONT);
        });
    }
    ~StoppedServer() { m_going.join(); }
    StoppedServer(const StoppedServer &) = delete;
    StoppedServer &operator=(const StoppedServer &) = delete;

private:
    pid_t m_server;
    std::thread m_going;
};

class StoppedXServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on the Xvfb of its wrapper";
        server = qEnvironmentVariableIntValue("VOZE_XVFB_PID");
        ASSERT_GT(server, 0) << "the wrapper names its Xvfb";
    }
    [[nodiscard]] bool traced(const QString &line) const { return traceLines(kit.env).contains(line); }

    SessionKit kit;
    pid_t server = 0;
};

// The board's screen check while the X server does not answer: the window keeps turning, and
// the screens' line comes once the server answers again, with the real screen.
TEST_F(StoppedXServer, TheBoardsScreenCheckKeepsTheWindowTurning)
{
    const std::unique_ptr<SessionStore> session = kit.open();
    BoardViewState board;
    board.setSession(session.get());
    const QString line = QStringLiteral("status extend sync mode=automatic screens=1 distinct=1 spread=0 names=screen");
    {
        LoopStall stall;
        StoppedServer stopped(server);
        board.appeared();
        QTest::qWait(int(std::chrono::milliseconds(stoppedFor).count()) / 2);
        EXPECT_FALSE(traced(line)) << "nothing read from a stopped server";
        EXPECT_LT(stall.longestSleepMs().value_or(0), 1000) << "the main thread waited on the stopped X server";
    }
    EXPECT_TRUE(runUntil([&] { return traced(line); }, 10000)) << traceLines(kit.env).join(u'\n').toStdString();
}

// The tray's refresh while the X server does not answer: the window keeps turning, and the way
// in stays what the last answer said (no tray on this screen: the window).
TEST_F(StoppedXServer, TheTrayCheckKeepsTheWindowTurning)
{
    DeskMenuBar &bar = DeskMenuBar::shared();
    const auto removed = qScopeGuard([&] {
        bar.remove();
        DeskWindowGate::shared().setWindowStays(false);
    });
    bar.install();
    const QString unavailable = QStringLiteral("status menu bar unavailable; window stays");
    ASSERT_TRUE(runUntil([&] { return traced(unavailable); }, 10000)) << traceLines(kit.env).join(u'\n').toStdString();
    EXPECT_TRUE(DeskWindowGate::shared().windowStays());
    {
        LoopStall stall;
        StoppedServer stopped(server);
        bar.refresh();
        QTest::qWait(int(std::chrono::milliseconds(stoppedFor).count()) / 2);
        EXPECT_LT(stall.longestSleepMs().value_or(0), 1000) << "the main thread waited on the stopped X server";
        EXPECT_TRUE(DeskWindowGate::shared().windowStays());
    }
    // The answer after the server's return changes nothing and says nothing again.
    QTest::qWait(500);
    EXPECT_TRUE(DeskWindowGate::shared().windowStays());
    EXPECT_EQ(traceLines(kit.env).count(unavailable), 1);
}

// A tray host on the screen, and the desk's X thread held by a question that does not return
// until let go: a window closed as the tray item appears waits for the tray's answer.
using LateTrayAnswer = StoppedXServer;

namespace {

// Holds the X thread until let go (also when the test ends early).
class HeldXThread {
public:
    HeldXThread()
    {
        XReplies::run([held = m_letGo.get_future().share()](const XReplies::Server &) { held.wait(); });
    }
    ~HeldXThread() { letGo(); }
    HeldXThread(const HeldXThread &) = delete;
    HeldXThread &operator=(const HeldXThread &) = delete;
    void letGo()
    {
        if (!std::exchange(m_gone, true))
            m_letGo.set_value();
    }

private:
    std::promise<void> m_letGo;
    bool m_gone = false;
};

} // namespace

TEST_F(LateTrayAnswer, AWindowClosedBeforeItGoesWhereTheAnswerSays)
{
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"),
                                          QStringLiteral("32")});
    ASSERT_TRUE(tray.waitForStarted(5000)) << "trayer is not installed (scripts/setup installs it)";
    const auto trayGone = qScopeGuard([&] {
        tray.terminate();
        tray.waitForFinished(5000);
    });
    // Asked again once each answer has come, not at every turn of the loop.
    bool owned = false;
    bool asking = false;
    ASSERT_TRUE(runUntil([&] {
        if (!std::exchange(asking, true))
            XReplies::ask(&tray, &XReplies::trayOwned, [&owned, &asking](bool o) {
                owned = o;
                asking = false;
            });
        return owned;
    }, 10000)) << "the tray host did not take the tray";

    QWindow desk;
    desk.setTitle(PhoneBoardChrome::deskTitle());
    desk.resize(320, 200);
    desk.show();
    DeskMenuBar &bar = DeskMenuBar::shared();
    DeskWindowGate &gate = DeskWindowGate::shared();
    const auto removed = qScopeGuard([&] {
        bar.remove();
        gate.setWindowStays(false);
    });
    const QString hidden = QStringLiteral("status desk window close -> hide to menu bar");
    const QString minimised = QStringLiteral("status desk window close -> minimise; no menu bar");
    const auto count = [&](const QString &line) { return traceLines(kit.env).count(line); };
    {
        HeldXThread held;
        bar.install();
        ASSERT_TRUE(runUntil([&] { return traced(QStringLiteral("status menu bar installed")); }, 10000));
        ASSERT_TRUE(gate.isAttached(&desk));
        QElapsedTimer sinceClose;
        sinceClose.start();
        desk.close();
        QTest::qWait(100);
        EXPECT_TRUE(desk.isVisible());
        EXPECT_FALSE(desk.windowStates().testFlag(Qt::WindowMinimized));
        EXPECT_EQ(count(minimised) + count(hidden), 0) << "the close went by the state from before the tray's answer";
        held.letGo();
        // The tray's answer is the X thread's next question; one asked behind it tells when it
        // was done.
        const auto answeredAt = std::make_shared<std::atomic<qint64>>(-1);
        XReplies::run([answeredAt, sinceClose](const XReplies::Server &) { *answeredAt = sinceClose.elapsed(); });
        ASSERT_TRUE(runUntil([&] { return count(minimised) + count(hidden) == 1; }, 20000));
        // On a busy machine the X server has answered after the limit: then the close went by
        // what was known, as it must.
        if (const qint64 answered = *answeredAt; answered >= 0 && answered < DeskWindowGate::trayAnswerLimitMs - 500) {
            EXPECT_EQ(count(hidden), 1) << "answered " << answered << " ms after the close";
            EXPECT_FALSE(desk.isVisible());
        }
    }

    // No answer within the limit: the window is minimised, the way in; the late answer leaves it.
    bar.remove();
    ASSERT_TRUE(gate.reveal());
    {
        const qsizetype hiddenBefore = count(hidden);
        const qsizetype minimisedBefore = count(minimised);
        HeldXThread held;
        bar.install();
        ASSERT_TRUE(runUntil([&] { return count(QStringLiteral("status menu bar installed")) == 2; }, 10000));
        QElapsedTimer sinceClose;
        sinceClose.start();
        desk.close();
        EXPECT_TRUE(runUntil([&] { return count(minimised) == minimisedBefore + 1; }, 10000));
        EXPECT_GE(sinceClose.elapsed(), DeskWindowGate::trayAnswerLimitMs - 100);
        held.letGo();
        QTest::qWait(500);
        EXPECT_TRUE(desk.isVisible());
        EXPECT_EQ(count(hidden), hiddenBefore);
    }
}
