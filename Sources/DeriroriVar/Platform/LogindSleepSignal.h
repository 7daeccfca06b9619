#pragma once
#include <QDBusConnection>
#include <QObject>

// The login manager's word that the machine is going to sleep or has woken up: logind's
// PrepareForSleep(bool) on the system bus, true before sleeping and false after waking. A bus
// without logind (or no bus at all) simply never says anything. Main thread.
class LogindSleepSignal : public QObject {
    Q_OBJECT
public:
    // On the system bus, reached off the main thread: listening from once it is.
    explicit LogindSleepSignal(QObject *parent = nullptr);
    explicit LogindSleepSignal(QDBusConnection bus, QObject *parent = nullptr);

    // False when the bus is not connected (or not yet reached) or refused the subscription.
    [[nodiscard]] bool isListening() const { return m_listening; }

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void listen(QDBusConnection bus);

    bool m_listening = false;
};
