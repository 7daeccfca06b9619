#include "Shell/DeskWakeMonitor.h"

#include "DeskShell/DeskWakePlan.h"
#include "Platform/LogindSleepSignal.h"
#include "Session/SessionStore.h"
#include "Shell/ZizivizoAppDelegate.h"
#include "Support/Clock.h"
#include "Support/LiveProof.h"
#include "Transport/StreamDesk.h"

#include <QCoreApplication>
#include <QTimer>

namespace DeskWakeMonitor {

void install()
{
    install(Parts{});
}

void install(Parts parts)
{
    // Lives as long as the process; parented to the application so it goes before Qt does.
    static WakeWatch *watch = nullptr;
    if (watch)
        return;
    watch = new WakeWatch(std::move(parts), QCoreApplication::instance());
}

void kick(const QString &reason)
{
    LiveProof::appendLocked(QStringLiteral("status wake kick ") + reason + QStringLiteral(" steps=")
                            + DeskWakePlan::steps().join(u',') + u'\n');
    // The steps are only written down; the one thing a wake does is this reconnect.
    if (SessionStore *session = ZizivizoAppDelegate::session())
        session->stream().reconnectUSB();
}

} // namespace DeskWakeMonitor

WakeWatch::WakeWatch(DeskWakeMonitor::Parts parts, QObject *parent)
    : QObject(parent)
    , m_now(std::move(parts.now))
    , m_sleep(parts.bus ? new LogindSleepSignal(*parts.bus, this) : new LogindSleepSignal(this))
    , m_timer(new QTimer(this))
{
    if (!m_now) {
        m_now = [clock = Clock::system()] { return double(clock.now().toMSecsSinceEpoch()) / 1000.0; };
    }
    // Queued, so the kick runs on its own pass of the loop, as the timer's does.
    connect(m_sleep, &LogindSleepSignal::didWake, this,
            [] { DeskWakeMonitor::kick(QStringLiteral("didWake")); }, Qt::QueuedConnection);
    m_timer->setInterval(parts.tickMs);
    connect(m_timer, &QTimer::timeout, this, &WakeWatch::tick);
    m_timer->start();
}

WakeWatch::~WakeWatch() = default;

bool WakeWatch::hearsLoginManager() const
{
    return m_sleep->isListening();
}

void WakeWatch::tick()
{
    if (m_clock.noteTick(m_now()))
        DeskWakeMonitor::kick(QStringLiteral("gap"));
}
