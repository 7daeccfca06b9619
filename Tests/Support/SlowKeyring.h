#pragma once
#include "Services/MemorySecrets.h"

#include <QObject>

#include <utility>

#include <qcoro/qcorosignal.h>

// A keyring that takes its time to store: while held, every write and removal waits until the
// test lets them through (as a keyring's answer can take seconds); reads answer at once. It
// keeps what it is given in memory. Not held unless the test says so.
class SlowKeyring final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override
    {
        co_return co_await held.read(service, account);
    }
    QCoro::Task<bool> write(QString service, QString account, QString secret) override
    {
        co_await passGate();
        co_return co_await held.write(service, account, secret);
    }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        co_await passGate();
        co_return co_await held.remove(service, account);
    }

    void hold() { m_held = true; }
    // Lets every waiting write and removal through, and every later one at once.
    void release()
    {
        if (!std::exchange(m_held, false))
            return;
        m_gate.setObjectName(m_gate.objectName() + u'+');
    }
    // Writes and removals waiting now.
    [[nodiscard]] int waiting() const { return m_waiting; }

    MemorySecrets held;

private:
    // A release renames the gate: that is the signal the waiters hear.
    QCoro::Task<> passGate()
    {
        if (!m_held)
            co_return;
        ++m_waiting;
        co_await qCoro(&m_gate, &QObject::objectNameChanged);
        --m_waiting;
    }

    QObject m_gate;
    bool m_held = false;
    int m_waiting = 0;
};
