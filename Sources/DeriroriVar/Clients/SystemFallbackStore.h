#pragma once
#include "Clients/WeeklyKeySource.h"
#include "Support/AsyncLock.h"
#include "Support/Clock.h"
#include "Support/Places.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;

// The service's weekly fallback key ("系统保底 Key") as the desk keeps it: the key in the
// keyring (service "com.tamrel.zizivizo.mac", account "system-week-api-key"), everything else
// about it in "system-fallback.json" in the data root (0600, never the key), and a memory copy
// that readers see through peek(). The copy is filled once per process, on first use; the
// keyring read is given keyReadLimit, after which the key counts as missing for this run,
// unless the keyring had not answered: then the key is unknown, and read again once it does.
// Awaited on the owner's thread; the owner keeps the store alive while its tasks run.
class SystemFallbackStore final : public WeeklyKeySource {
public:
    inline static const QString service = QStringLiteral("com.tamrel.zizivizo.mac");
    inline static const QString account = QStringLiteral("system-week-api-key");
    inline static const QString metaFileName = QStringLiteral("system-fallback.json");
    static constexpr std::chrono::milliseconds keyReadLimit{1200};

    // root: the desk's data root; env: where the gateway base is found.
    SystemFallbackStore(QString root, SecretStore &secrets, Clock clock = Clock::system(),
                        EnvMap env = Places::processEnvironment(), std::chrono::milliseconds readLimit = keyReadLimit);

    // The key (also when no longer valid) and whether it is valid now.
    QCoro::Task<WeeklyKeyPeek> peek() override;
    // Stores a newly fetched key; false, changing nothing, for a blank key. A key the keyring
    // refused still serves this process, with the status "keychain_error".
    [[nodiscard]] QCoro::Task<bool> remember(QString key, QDateTime expiresAt, QString status, QString base);
    // A failed fetch: the status changes, a key in hand stays.
    QCoro::Task<> noteFailure(QString status);
    // Forgets the key (sign-out, a key of another account or build); the stored dates and
    // base stay, the status becomes "dropped".
    QCoro::Task<> clearKey();
    // Clears the key unless it was minted for this token (compared trimmed) and this build.
    QCoro::Task<> dropIfStale(QString token, QString build);
    // Records the account and build a freshly minted key is for.
    void stampMint(const QString &token, const QString &build);
    // This installation's identifier (an upper-case UUID), made once and kept in the meta file.
    [[nodiscard]] QString deviceId();

    [[nodiscard]] QString metaPath() const;
    [[nodiscard]] const Clock &clock() const { return m_clock; }

private:
    struct Memory {
        QString key;
        std::optional<QDateTime> expires;
        std::optional<QDateTime> fetched;
        QString status;
        QString base;
    };
    // What a meta update writes besides the device identifier and the validity days.
    struct MetaUpdate {
        std::optional<QDateTime> expires;
        std::optional<QDateTime> fetched;
        QString status;
        QString detail;
        QString key; // only its last four characters are written
        QString base;
    };

    QCoro::Task<> ensureLoaded();
    [[nodiscard]] QCoro::Task<QString> readKeyWithinLimit();
    [[nodiscard]] QJsonObject readMeta() const;
    void writeMeta(QJsonObject meta) const;
    void updateMeta(const MetaUpdate &update) const;

    QString m_root;
    SecretStore &m_secrets;
    Clock m_clock;
    EnvMap m_env;
    std::chrono::milliseconds m_readLimit;
    AsyncLock m_loadTurn; // one load at a time; the later callers find it done
    bool m_loaded = false;
    bool m_keyUnknown = false; // loaded while the keyring gave no answer
    Memory m_memory;
    QObject m_listening; // what it hears from the keyring ends with it
};
