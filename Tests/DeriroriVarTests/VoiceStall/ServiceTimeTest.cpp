// The speech service's limits count the service's time, not the desk's: on a busy machine the
// desk's own speech threads read and parse the 13,000 voices the service sent for seconds, and
// that time must not use up the service's.
#include "Support/RunTask.h"
#include "Support/SilentSpeechService.h"
#include "Support/TestEnvironment.h"
#include "Voice/QtSpeechEngines.h"
#include "Voice/SpeechService.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs on the processor under the name of the desk's own speech threads until told to stop, as
// they do while they read a long voice listing.
class BusySpeechThread {
public:
    BusySpeechThread()
        : m_thread([this] {
            pthread_setname_np(pthread_self(), "speech-service");
            while (!m_stop.load(std::memory_order_relaxed)) {
            }
        })
    {
    }
    ~BusySpeechThread() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Turning on "read every answer" opens the service ahead of any reading; it gives up on a
// silent service by the same rule as a reading's own open.
TEST(ServiceTime, TheOpenAheadOfAReadingLeavesOutTheDesksOwnTime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        GTEST_SKIP() << "speech-dispatcher is not installed (scripts/setup installs it)";
    TestEnvironment env;
    const QString socket = env.root() + QStringLiteral("/speechd.sock");
    env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + socket);
    env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
    // Lets its caller go well after the limit below, so an open that waited for it is told apart.
    SilentSpeechService silent(socket, SilentSpeechService::Mode::AnswersTheGreetingOnly, std::chrono::seconds(40));
    ASSERT_TRUE(silent.listening());
    // What earlier tests left on the service's thread goes first, and the open below connects anew.
    ASSERT_TRUE(runUntil([] { return !SpeechService::shared().busy(); }, 60000)) << "an earlier call still holds the service";
    SpeechService::shared().closeAll();
    QtSpeechEngines::Limits limits;
    limits.open = std::chrono::milliseconds(1000);
    limits.listing = std::chrono::milliseconds(500);
    QtWholeSpeechEngine engine({}, limits);

    constexpr qint64 busyMs = 4000;
    BusySpeechThread busy;
    QElapsedTimer took;
    took.start();
    bool stopped = false;
    QTimer::singleShot(busyMs, [&] {
        busy.stop();
        stopped = true;
    });
    const bool ready = runTask(engine.prepare(), 60000);
    const qint64 tookMs = took.elapsed();
    busy.stop();

    EXPECT_FALSE(ready) << "a silent service opened";
    EXPECT_TRUE(stopped) << "the open gave up after " << tookMs << " ms while the desk's own speech threads were still at work";
    // The desk's threads' time is added on, also once they have ended (a synthesizer made anew
    // ends the speech library's reader of the last one); the desk looks every half second.
    const auto limit = limits.open + limits.listing;
    EXPECT_GE(tookMs, busyMs + limit.count() - 750) << "the desk's own time was not added on";
    EXPECT_LT(tookMs, 30000) << "the open waited for the silent service to let go";
}
