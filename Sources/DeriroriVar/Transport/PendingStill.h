#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <utility>

// The one waiter of a requested question still: whoever hands the phone's still over takes it
// out and calls it. A newer request replaces an older waiter; an older request may withdraw
// only its own. Main thread only.
class PendingStill
{
public:
    using Waiter = std::function<void(const QByteArray &jpeg, bool fallback)>;

    // Returns the ticket that withdraw() needs.
    quint64 install(Waiter waiter)
    {
        m_waiter = std::move(waiter);
        return m_ticket = ++m_issued;
    }
    [[nodiscard]] bool isSet() const { return bool(m_waiter); }
    // The waiter, leaving none behind; empty when none waits.
    [[nodiscard]] Waiter take() { return std::exchange(m_waiter, {}); }
    // False when a newer request's waiter (or none) is in place.
    bool withdraw(quint64 ticket)
    {
        if (!m_waiter || ticket != m_ticket)
            return false;
        m_waiter = {};
        return true;
    }

private:
    Waiter m_waiter;
    quint64 m_ticket = 0;
    quint64 m_issued = 0;
};
