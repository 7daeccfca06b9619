#pragma once
#include "DeskShell/WakeGapClock.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LogindSleepSignal;
class QTimer;

// Notices that the computer woke from sleep (the login manager's word, or a gap in its own 2 s
// clock) and reconnects the phone link over the cable. Main thread.
namespace DeskWakeMonitor {
// Where a monitor hears about sleep and reads the time.
struct Parts {
    // logind's PrepareForSleep comes from here; none: the system bus, reached off the main thread
    std::optional<QDBusConnection> bus;
    std::function<double()> now;                         // seconds since 1970; the real clock when empty
    int tickMs = 2000;
};
// Starts listening on the system bus with the real clock; does nothing the second time.
void install();
// The same with other parts; only the first install of the process counts.
void install(Parts parts);
// Traces "status wake kick <reason> steps=<steps>" and reconnects the session's cable link.
void kick(const QString &reason);
}

// One wake monitor: kicks "didWake" when the login manager says the machine woke, and "gap"
// when two ticks of its timer lie at least 7 s apart (never on the first tick).
class WakeWatch : public QObject {
    Q_OBJECT
public:
    explicit WakeWatch(DeskWakeMonitor::Parts parts, QObject *parent = nullptr);
    ~WakeWatch() override;

    [[nodiscard]] bool hearsLoginManager() const;

private:
    void tick();

    std::function<double()> m_now;
    WakeGapClock m_clock{2, 3, 60};
    LogindSleepSignal *m_sleep = nullptr;
    QTimer *m_timer = nullptr;
};
