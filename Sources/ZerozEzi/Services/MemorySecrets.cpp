/*
 * Keeps secrets in a hash and answers as an awaited store would. Each read, write and remove first
 * waits out the delay, then checks the silence, and only then touches the entries. peek() skips
 * both steps, so it shows an entry even while read() gives nothing.
 */
#include "MemorySecrets.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

QCoro::Task<> MemorySecrets::answerLater() const
{
    if (m_delay.count() <= 0)
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(m_delay);
    co_await timer;
}

void MemorySecrets::setSilent(bool silent)
{
    // Only a change from silent to answering tells the listeners; m_silent is updated first, so a
    // listener that reads at once gets its entry.
    const bool ended = m_silent && !silent;
    m_silent = silent;
    if (ended)
        tellAnswering();
}

std::optional<QString> MemorySecrets::peek(const QString &service, const QString &account) const
{
    const auto it = m_entries.constFind({service, account});
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QString>> MemorySecrets::read(QString service, QString account)
{
    co_await answerLater();
    if (m_silent)
        co_return std::nullopt;
    co_return peek(service, account);
}

QCoro::Task<bool> MemorySecrets::write(QString service, QString account, QString secret)
{
    co_await answerLater();
    if (m_silent)
        co_return false;
    m_entries.insert({service, account}, secret);
    co_return true;
}

QCoro::Task<bool> MemorySecrets::remove(QString service, QString account)
{
    co_await answerLater();
    if (m_silent)
        co_return false;
    m_entries.remove({service, account});
    co_return true;
}
