#pragma once
#include "Clients/SystemFallbackStore.h"
#include "Services/MemorySecrets.h"
#include "Support/Clock.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"
#include "Support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonObject>

#include <memory>

// A keyring in memory that counts its reads and the answers given so far.
class CountingSecrets final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override
    {
        ++reads;
        const std::optional<QString> value = co_await held.read(service, account);
        ++answered;
        co_return value;
    }
    QCoro::Task<bool> write(QString service, QString account, QString secret) override
    {
        co_return co_await held.write(service, account, secret);
    }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        co_return co_await held.remove(service, account);
    }
    [[nodiscard]] std::optional<QString> weeklyKey() const
    {
        return held.peek(SystemFallbackStore::service, SystemFallbackStore::account);
    }

    MemorySecrets held;
    int reads = 0;
    int answered = 0;
};

// The weekly key store of one test over a throwaway home: a keyring in memory, a wall clock
// the test sets, and restart() for a new process on the same files and keyring.
struct WeeklyKeyKit {
    WeeklyKeyKit()
    {
        env.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), gateway);
        restart();
    }

    void restart(std::chrono::milliseconds readLimit = SystemFallbackStore::keyReadLimit)
    {
        store = std::make_unique<SystemFallbackStore>(root(), secrets, clock, env, readLimit);
    }

    [[nodiscard]] QString root() const { return home.dataHome() + QStringLiteral("/Zizivizo"); }
    [[nodiscard]] QJsonObject meta() const
    {
        return Json::parseObject(Files::readAll(store->metaPath()).bytes).value_or(QJsonObject());
    }
    void writeMeta(const QJsonObject &meta) const
    {
        (void)Files::writeAtomically(store->metaPath(), Json::write(meta), Files::Privacy::Private);
    }
    // "2026-12-01T08:00:00+08:00" for days after the start (negative: before).
    [[nodiscard]] QString iso(double days) const
    {
        return start.addSecs(qint64(days * 86400)).toOffsetFromUtc(8 * 3600).toString(Qt::ISODate);
    }

    inline static const QString gateway = QStringLiteral("https://gateway.invalid/v1");
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-12-01T00:00:00Z"), Qt::ISODate);
    TestEnvironment home; // first: the rest lives in its throwaway home
    QDateTime now = start;
    Clock clock{[this] { return now; }, [] { return qint64(0); }};
    EnvMap env = Places::processEnvironment();
    CountingSecrets secrets;
    std::unique_ptr<SystemFallbackStore> store;
};
