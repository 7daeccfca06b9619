#pragma once
#include "Services/SecretBackend.h"

#include <chrono>

// The desktop keyring (the Secret Service, through QtKeychain) behind a synchronous call.
// Jobs run on one private thread with its own event loop, so callers on any thread, with or
// without an event loop, just wait; a keyring that does not answer within the time-out
// (locked, asking for a password nobody types) counts as failed. No plain-file fallback.
class Keyring final : public SecretBackend {
public:
    explicit Keyring(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::optional<QString> read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QString &secret) override;
    bool remove(const QString &service, const QString &account) override;

    // The process's keyring, made on first use.
    [[nodiscard]] static std::shared_ptr<SecretBackend> shared();

private:
    std::chrono::milliseconds m_timeout;
};
