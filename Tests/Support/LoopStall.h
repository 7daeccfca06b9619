#pragma once
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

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
//
// A thread that waits for helper threads waits for their processor too: Qt's raster painter
// splits a large fill into tasks on its shared pool and sleeps until they are done, so on a busy
// machine every frame sleeps as long as those threads wait for a processor. Given the helpers'
// thread name, their time waiting for a processor is not counted as sleep; their time asleep
// (a wait on a socket or a child put on their pool) still is.
class LoopStall {
public:
    explicit LoopStall(QString helperThreads = {}) : m_helperName(std::move(helperThreads))
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            const std::optional<qint64> scheduled = scheduledNs();
            const QHash<QString, qint64> helpers = helperWaitsNs();
            if (const std::optional<qint64> slept = sleptSinceTickNs(scheduled, helpers))
                m_longestSleepNs = std::max(m_longestSleepNs, *slept);
            m_last = now;
            m_lastTickNs = m_clock.nsecsElapsed();
            m_lastScheduledNs = scheduled;
            m_lastHelperWaitsNs = helpers;
        });
        m_clock.start();
        m_lastScheduledNs = scheduledNs();
        m_lastHelperWaitsNs = helperWaitsNs();
        m_timer.start();
    }
    LoopStall(const LoopStall &) = delete;
    LoopStall &operator=(const LoopStall &) = delete;

    [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed() - m_last); }
    // None where the kernel keeps no such figures. Read on the thread that made it.
    [[nodiscard]] std::optional<qint64> longestSleepMs() const
    {
        const std::optional<qint64> sinceTick = sleptSinceTickNs(scheduledNs(), helperWaitsNs());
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
        m_lastHelperWaitsNs = helperWaitsNs();
    }

private:
    // How long this thread slept since the last tick, given its scheduled time and its helpers'
    // waits for a processor now; none without the kernel's figures.
    [[nodiscard]] std::optional<qint64> sleptSinceTickNs(std::optional<qint64> scheduled,
                                                         const QHash<QString, qint64> &helpers) const
    {
        if (!scheduled || !m_lastScheduledNs)
            return std::nullopt;
        // A helper born since the last tick waited all its life within it.
        qint64 helpersWaited = 0;
        for (auto helper = helpers.cbegin(); helper != helpers.cend(); ++helper)
            helpersWaited += helper.value() - m_lastHelperWaitsNs.value(helper.key(), 0);
        const qint64 slept = m_clock.nsecsElapsed() - m_lastTickNs - (*scheduled - *m_lastScheduledNs);
        return std::max<qint64>(0, slept - helpersWaited);
    }
    // This thread's time on a processor and waiting for one, in ns.
    static std::optional<qint64> scheduledNs()
    {
        const std::optional<std::pair<qint64, qint64>> figures = schedstat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!figures)
            return std::nullopt;
        return figures->first + figures->second;
    }
    // Each helper thread's time waiting for a processor, in ns, by thread id.
    [[nodiscard]] QHash<QString, qint64> helperWaitsNs() const
    {
        QHash<QString, qint64> waits;
        if (m_helperName.isEmpty())
            return waits;
        const QString tasks = QStringLiteral("/proc/self/task/");
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // A thread's name is read once, unless it was a helper's: an id may come back for
            // another thread.
            auto known = m_helperThreads.find(tid);
            if (known == m_helperThreads.end() || known.value()) {
                QFile comm(tasks + tid + QStringLiteral("/comm"));
                // The kernel keeps the first 15 bytes of a name.
                const bool helper = comm.open(QIODevice::ReadOnly)
                    && comm.readAll().trimmed() == m_helperName.toUtf8().left(15);
                known = m_helperThreads.insert(tid, helper);
            }
            if (!known.value())
                continue;
            if (const std::optional<std::pair<qint64, qint64>> figures = schedstat(tasks + tid + QStringLiteral("/schedstat")))
                waits.insert(tid, figures->second);
        }
        return waits;
    }
    // A thread's time on a processor and waiting for one, in ns.
    static std::optional<std::pair<qint64, qint64>> schedstat(const QString &path)
    {
        QFile stat(path);
        if (!stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() < 2)
            return std::nullopt;
        return std::pair{fields.at(0).toLongLong(), fields.at(1).toLongLong()};
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastTickNs = 0;
    qint64 m_longestSleepNs = 0;
    std::optional<qint64> m_lastScheduledNs;
    QString m_helperName;
    mutable QHash<QString, bool> m_helperThreads;
    QHash<QString, qint64> m_lastHelperWaitsNs;
};
