#pragma once
#include "Session/SessionDelay.h"
#include "Support/Clock.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <vector>

// The session's time for phone tests: a wall and monotonic clock that only advance() moves,
// and delayed calls that run when the time they wait for is passed over, in time order.
class Timeline {
public:
    Clock clock{[this] { return m_base.addMSecs(m_ms); }, [this] { return m_ms; }};
    SessionDelay after = [this](std::chrono::milliseconds delay, QObject *guard, std::function<void()> call) {
        m_pending.push_back({m_ms + delay.count(), m_order++, QPointer<QObject>(guard), std::move(call)});
    };

    // Moves the time on by seconds, running each call that falls due on the way.
    void advance(double seconds)
    {
        const qint64 until = m_ms + qint64(seconds * 1000);
        for (;;) {
            auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == m_pending.end() || next->due > until)
                break;
            Pending due = std::move(*next);
            m_pending.erase(next);
            m_ms = std::max(m_ms, due.due);
            if (due.guard)
                due.call();
        }
        m_ms = until;
    }
    [[nodiscard]] qsizetype waiting() const { return qsizetype(m_pending.size()); }

private:
    struct Pending {
        qint64 due = 0;
        quint64 order = 0;
        QPointer<QObject> guard;
        std::function<void()> call;
    };
    QDateTime m_base = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    qint64 m_ms = 0;
    quint64 m_order = 0;
    std::vector<Pending> m_pending;
};
