#pragma once
#include <QHash>
#include <QPair>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// Where secrets live: entries named by a service and an account. Every call is synchronous
// and safe from any thread.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // Absent when there is no such entry or the store does not answer.
    [[nodiscard]] virtual std::optional<QString> read(const QString &service, const QString &account) = 0;
    // Replaces any old value; false leaves the old value in place.
    [[nodiscard]] virtual bool write(const QString &service, const QString &account, const QString &secret) = 0;
    // A missing entry counts as removed.
    virtual bool remove(const QString &service, const QString &account) = 0;
};

// Secrets held in memory, for tests and for programs that must not reach the keyring.
class MemorySecrets final : public SecretBackend {
public:
    using Map = QHash<QPair<QString, QString>, QString>;
    std::optional<QString> read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QString &secret) override;
    bool remove(const QString &service, const QString &account) override;
    [[nodiscard]] Map entries() const;

private:
    mutable std::mutex m_mutex;
    Map m_entries;
};

// The backend every secret of the process goes through: the desktop keyring unless one was
// installed (tests install MemorySecrets; nullptr puts the keyring back).
namespace Secrets {
void install(std::shared_ptr<SecretBackend> backend);
[[nodiscard]] std::shared_ptr<SecretBackend> backend();
}
