/*
 * Keeps the battery line current by reusing the cached line while it is fresh and otherwise
 * reading in the background. The worker returns the reading with its time, and the callback
 * publishes the line, fills the cache and frees m_busy for the next reading. The last functions
 * hold the monitor that views look up.
 */
#include "Transport/PhoneBatteryMonitor.h"

#include "Support/MainThread.h"

#include <QPointer>


PhoneBatteryMonitor::PhoneBatteryMonitor(std::function<PhoneBatteryReading()> read, std::function<double()> nowSeconds,
                                         QObject *parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_now(std::move(nowSeconds))
    , m_line(PhoneBatteryReading::unknown().line())
{
}

void PhoneBatteryMonitor::start()
{
    if (m_timer)
        return;
    refresh();
    m_timer = new QTimer(this);
    m_timer->setInterval(refreshEveryMs);
    connect(m_timer, &QTimer::timeout, this, &PhoneBatteryMonitor::refresh);
    m_timer->start();
}

void PhoneBatteryMonitor::setLine(const QString &line)
{
    if (line == m_line)
        return;
    m_line = line;
    Q_EMIT lineChanged();
}

void PhoneBatteryMonitor::refresh()
{
    if (m_cache) {
        if (const auto fresh = m_cache->freshLine(m_now())) {
            setLine(*fresh);
            return;
        }
    }
    if (m_busy)
        return;
    m_busy = true;
    // Both functions are copied, so the worker touches no member. The time is taken after the
    // reading, so a slow one does not age the cache.
    const auto work = [read = m_read, now = m_now] {
        const PhoneBatteryReading reading = read ? read() : PhoneBatteryReading::unknown();
        return std::pair(reading, now());
    };
    runOffMain(this, work, [this](const std::pair<PhoneBatteryReading, double> &done) {
        const QString line = done.first.line();
        setLine(line);
        m_cache = PhoneBatteryCache{line, done.second};
        m_busy = false;
        Q_EMIT readingDone();
    });
}

namespace {
QPointer<PhoneBatteryMonitor> &deskMonitor()
{
    // The QPointer becomes null when the monitor is deleted, so desk() returns null then, as
    // before setDesk().
    static QPointer<PhoneBatteryMonitor> monitor;
    return monitor;
}
} // namespace

PhoneBatteryMonitor *PhoneBatteryMonitor::desk()
{
    return deskMonitor().data();
}

void PhoneBatteryMonitor::setDesk(PhoneBatteryMonitor *monitor)
{
    deskMonitor() = monitor;
}
