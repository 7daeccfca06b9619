#pragma once
#include "Services/MemorySecrets.h"

// A secret store that answers but keeps nothing new, like a keyring that refuses every write:
// reads see what it already holds, writes fail, removals succeed.
class RefusingSecrets final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override
    {
        co_return held.peek(service, account);
    }
    QCoro::Task<bool> write(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        co_return co_await held.remove(service, account);
    }

    MemorySecrets held; // filled by the test beforehand
};
