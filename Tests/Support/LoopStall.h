#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// How long the event loop of the thread that made it went without turning: a 10 ms timer
// notes the longest time between two of its ticks (and, while read, since the last one).
// Made on the main thread before the work under test, read once that work has ended:
//
//   LoopStall stall;
//   choices.applyMic(...);
//   ASSERT_TRUE(runUntil(done, 10000));
//   EXPECT_LT(stall.longestMs(), 1000);
class LoopStall {
public:
    LoopStall()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    LoopStall(const LoopStall &) = delete;
    LoopStall &operator=(const LoopStall &) = delete;

    [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }
    // Watches anew from now, for the next step of the same test.
    void restart()
    {
        m_clock.restart();
        m_last = 0;
        m_longest = 0;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
