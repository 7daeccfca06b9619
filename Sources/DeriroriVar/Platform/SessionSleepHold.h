#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Something that keeps the machine from sleeping while a descriptor stays open; a small
// interface so tests can swap the system's login manager for their own.
class SleepInhibitor
{
public:
    struct Hold {
        int fd = -1;  // open while the hold lasts; -1 when none was granted
        int code = 0; // 0 when granted, else why not (1 no answer, 2 refused, 3 bad answer)
    };
    using Answer = std::function<void(const Hold &hold)>;
    virtual ~SleepInhibitor() = default;
    // Asks for one lock and never waits for it: answer gets the outcome once, on the caller's
    // thread, at once or later from its event loop; never once the inhibitor is gone.
    virtual void inhibit(const QString &what, const QString &why, Answer answer) = 0;
};

// logind's Inhibit on the system bus: the lock lasts until the descriptor it hands back is
// closed. A login manager that does not answer within timeoutMs counts as no answer.
class LogindInhibitor : public SleepInhibitor
{
public:
    // On the system bus, reached off the main thread; asks made before then wait for it.
    explicit LogindInhibitor(int timeoutMs = 5000);
    explicit LogindInhibitor(QDBusConnection bus, int timeoutMs = 5000);
    void inhibit(const QString &what, const QString &why, Answer answer) override;

private:
    void ask(const QString &what, const QString &why, Answer answer);

    std::optional<QDBusConnection> m_bus;
    int m_timeoutMs;
    QObject m_calls; // the pending calls' watchers; gone with the inhibitor
};

// Keeps the machine from idle sleep while the desk runs and lets go when it quits. The idle
// hold and the optional display hold are each one "idle" inhibitor lock; a hold's id is its
// descriptor, 0 when none is held. The login manager is asked without waiting for it, so an id
// is set once it has answered. Main thread.
class SessionSleepHold
{
public:
    explicit SessionSleepHold(std::unique_ptr<SleepInhibitor> inhibitor);
    ~SessionSleepHold(); // closes what is still held, without a trace line
    SessionSleepHold(const SessionSleepHold &) = delete;
    SessionSleepHold &operator=(const SessionSleepHold &) = delete;

    // Holds what keepDisplay asks for, gives the display hold up when not asked; never two of
    // the same. Writes one trace line once the answers are in. Asked again before then, it
    // does the newest ask after the one under way.
    void acquire(bool keepDisplay);
    // Gives up both holds, and any that a pending answer still grants; writes one trace line.
    void release();

    [[nodiscard]] int idleID() const { return m_idleID; }
    [[nodiscard]] int displayID() const { return m_displayID; }

private:
    struct Ask {
        bool idle = false;
        bool display = false;
        int idleCode = 0;
        int displayCode = 0;
    };
    void askNext(Ask ask);
    void answered(const Ask &ask);

    std::unique_ptr<SleepInhibitor> m_inhibitor;
    int m_idleID = 0;
    int m_displayID = 0;
    bool m_asking = false;
    std::optional<bool> m_queued; // keepDisplay of an ask that waits for the one under way
    int m_generation = 0;         // a release makes the answers of earlier asks stale
};
