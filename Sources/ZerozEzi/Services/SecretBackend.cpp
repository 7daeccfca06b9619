/*
 * Guards one hash with one mutex, held for the whole of each call, so threads take turns. Values
 * leave as copies, so what read() or entries() returned does not change with later writes.
 */
#include "SecretBackend.h"

std::optional<QString> MemorySecrets::read(const QString &service, const QString &account)
{
    std::lock_guard guard(m_mutex);
    const auto it = m_entries.constFind({service, account});
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

bool MemorySecrets::write(const QString &service, const QString &account, const QString &secret)
{
    std::lock_guard guard(m_mutex);
    m_entries.insert({service, account}, secret);
    return true;
}

bool MemorySecrets::remove(const QString &service, const QString &account)
{
    std::lock_guard guard(m_mutex);
    m_entries.remove({service, account});
    return true;
}

MemorySecrets::Map MemorySecrets::entries() const
{
    std::lock_guard guard(m_mutex);
    return m_entries;
}
