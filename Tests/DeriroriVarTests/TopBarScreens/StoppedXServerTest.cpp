#include "Board/BoardViewState.h"
#include "Shell/DeskMenuBar.h"
#include "Shell/DeskWindowGate.h"

#include "Support/LoopStall.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>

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
