#pragma once
#include <QDBusConnection>
#include <QString>

#include <memory>

// Something that keeps the machine from sleeping while a descriptor stays open; a small
// interface so tests can swap the system's login manager for their own.
class SleepInhibitor
{
public:
    struct Hold {
        int fd = -1;  // open while the hold lasts; -1 when none was granted
        int code = 0; // 0 when granted, else why not (1 no answer, 2 refused, 3 bad answer)
    };
    virtual ~SleepInhibitor() = default;
    [[nodiscard]] virtual Hold inhibit(const QString &what, const QString &why) = 0;
};

// logind's Inhibit on the system bus: the lock lasts until the descriptor it hands back is
// closed.
class LogindInhibitor : public SleepInhibitor
{
public:
    explicit LogindInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), int timeoutMs = 5000);
    [[nodiscard]] Hold inhibit(const QString &what, const QString &why) override;

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};

// Keeps the machine from idle sleep while the desk runs and lets go when it quits. The idle
// hold and the optional display hold are each one "idle" inhibitor lock; a hold's id is its
// descriptor, 0 when none is held. Main thread.
class SessionSleepHold
{
public:
    explicit SessionSleepHold(std::unique_ptr<SleepInhibitor> inhibitor);
    ~SessionSleepHold(); // closes what is still held, without a trace line
    SessionSleepHold(const SessionSleepHold &) = delete;
    SessionSleepHold &operator=(const SessionSleepHold &) = delete;

    // Holds what keepDisplay asks for, gives the display hold up when not asked; never two of
    // the same. Writes one trace line.
    void acquire(bool keepDisplay);
    // Gives up both holds; writes one trace line.
    void release();

    [[nodiscard]] int idleID() const { return m_idleID; }
    [[nodiscard]] int displayID() const { return m_displayID; }

private:
    int hold(const QString &why, int &id);

    std::unique_ptr<SleepInhibitor> m_inhibitor;
    int m_idleID = 0;
    int m_displayID = 0;
};
