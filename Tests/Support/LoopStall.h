#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <optional>

// How long the event loop of the thread that made it went without turning: a 10 ms timer
// notes the longest time between two of its ticks (and, while read, since the last one).
// Made on the main thread before the work under test, read once that work has ended:
//
//   LoopStall stall;
//   choices.applyMic(...);
//   ASSERT_TRUE(runUntil(done, 10000));
//   EXPECT_LT(stall.longestMs(), 1000);
//
// A busy machine stretches the loop's turns too, by keeping the thread from the processor. What
// it cannot stretch is how long the thread slept between two ticks: its time neither on a
// processor nor waiting for one (the kernel's schedstat), which is what a wait on a socket, a
// child or a lock held by one shows as. longestSleepMs() is the longest of those, about the tick
// itself when nothing waits.
class LoopStall {
public:
    LoopStall()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            const std::optional<qint64> scheduled = scheduledNs();
            if (const std::optional<qint64> slept = sleptSinceTickNs(scheduled))
                m_longestSleepNs = std::max(m_longestSleepNs, *slept);
            m_last = now;
            m_lastTickNs = m_clock.nsecsElapsed();
            m_lastScheduledNs = scheduled;
        });
        m_clock.start();
        m_lastScheduledNs = scheduledNs();
        m_timer.start();
    }
    LoopStall(const LoopStall &) = delete;
    LoopStall &operator=(const LoopStall &) = delete;

    [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }
    // None where the kernel keeps no such figures. Read on the thread that made it.
    [[nodiscard]] std::optional<qint64> longestSleepMs() const
    {
        const std::optional<qint64> sinceTick = sleptSinceTickNs(scheduledNs());
        if (!sinceTick)
            return std::nullopt;
        return std::max(m_longestSleepNs, *sinceTick) / 1'000'000;
    }
    // Watches anew from now, for the next step of the same test.
    void restart()
    {
        m_clock.restart();
        m_last = 0;
        m_longest = 0;
        m_lastTickNs = 0;
        m_longestSleepNs = 0;
        m_lastScheduledNs = scheduledNs();
    }

private:
    // How long this thread slept since the last tick, given its scheduled time now; none
    // without the kernel's figures.
    [[nodiscard]] std::optional<qint64> sleptSinceTickNs(std::optional<qint64> scheduled) const
    {
        if (!scheduled || !m_lastScheduledNs)
            return std::nullopt;
        return m_clock.nsecsElapsed() - m_lastTickNs - (*scheduled - *m_lastScheduledNs);
    }
    // This thread's time on a processor and waiting for one, in ns.
    static std::optional<qint64> scheduledNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() < 2)
            return std::nullopt;
        return fields.at(0).toLongLong() + fields.at(1).toLongLong();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastTickNs = 0;
    qint64 m_longestSleepNs = 0;
    std::optional<qint64> m_lastScheduledNs;
};
