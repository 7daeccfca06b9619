#pragma once
#include "Services/SecretStore.h"

#include <QHash>
#include <QPair>

#include <chrono>

// Secrets held in memory, for tests and for programs that must not reach the keyring. With a
// delay set, every answer comes that long later through the event loop, as a slow keyring's
// would; without one, calls complete before they return. While silent, every call gets nothing
// (no entry, not kept), as from a keyring that went unanswered; ending the silence tells the
// owner it answers again. For one thread.
class MemorySecrets final : public SecretStore {
public:
    using Map = QHash<QPair<QString, QString>, QString>;

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QString secret) override;
    QCoro::Task<bool> remove(QString service, QString account) override;

    [[nodiscard]] bool answering() const override { return !m_silent; }
    void askAgain() override { ++m_askedAgain; }

    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    void setSilent(bool silent);
    // How often the owner asked for the store to be asked again.
    [[nodiscard]] int askedAgain() const { return m_askedAgain; }
    [[nodiscard]] Map entries() const { return m_entries; }
    // What read() would answer, without waiting.
    [[nodiscard]] std::optional<QString> peek(const QString &service, const QString &account) const;

private:
    QCoro::Task<> answerLater() const;

    std::chrono::milliseconds m_delay{0};
    Map m_entries;
    bool m_silent = false;
    int m_askedAgain = 0;
};
