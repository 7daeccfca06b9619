#pragma once
#include "BenchFigures.h"
#include "Support/RunTask.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Asks from another thread, every 2 ms, for a call on the main thread, and keeps how long each
// waited there: what a key or a click pressed at that moment would have waited. The calls go to
// an object of the probe's own, so the probe may watch a desk being torn down. Made on the
// main thread.
class StallProbe {
public:
    StallProbe()
        : m_thread([this] {
            while (!m_stopping) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const qint64 posted = BenchFigures::monotonicNs();
                m_posted.fetch_add(1);
                QMetaObject::invokeMethod(
                    &m_receiver,
                    [this, posted] {
                        m_waits.push_back(double(BenchFigures::monotonicNs() - posted) / 1e6);
                        m_at.push_back(double(posted - m_madeNs) / 1e9);
                    },
                    Qt::QueuedConnection);
            }
        })
    {
    }
    ~StallProbe() { stop(); }
    void stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Runs the main thread's loop until every posted call has run; then the waits, in ms.
    std::vector<double> waits()
    {
        stop();
        (void)runUntil([this] { return qsizetype(m_waits.size()) >= m_posted.load(); }, 60000);
        return m_waits;
    }
    // A wait and when its call was posted, in s after the probe was made.
    struct Wait {
        double atS = 0;
        double ms = 0;
    };
    std::vector<Wait> timedWaits()
    {
        const std::vector<double> ms = waits();
        std::vector<Wait> timed;
        for (std::size_t i = 0; i < ms.size(); ++i)
            timed.push_back({m_at[i], ms[i]});
        return timed;
    }
    // The longest of those waits, in ms.
    double longest() { return BenchFigures::percentile(waits(), 1.0); }

private:
    std::atomic<bool> m_stopping{false};
    std::atomic<qsizetype> m_posted{0};
    const qint64 m_madeNs = BenchFigures::monotonicNs();
    std::vector<double> m_waits; // main thread only
    std::vector<double> m_at;    // main thread only, with m_waits
    QObject m_receiver;
    std::thread m_thread;
};
