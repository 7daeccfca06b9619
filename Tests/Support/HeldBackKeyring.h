#pragma once
#include "Services/MemorySecrets.h"

#include <QStringList>

// A keyring that has not said what it holds: while silent every call gets nothing. It then
// answers as the test has it: unlocked late, giving what it holds; or with its prompt
// cancelled, answering but giving and taking nothing. Every removal asked of it is counted,
// whatever it answered.
class HeldBackKeyring final : public SecretStore {
public:
    enum class Mode { Gives, Silent, Withholds };

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override
    {
        if (m_mode != Mode::Gives)
            co_return std::nullopt;
        co_return co_await held.read(service, account);
    }
    QCoro::Task<bool> write(QString service, QString account, QString secret) override
    {
        if (m_mode != Mode::Gives)
            co_return false;
        co_return co_await held.write(service, account, secret);
    }
    QCoro::Task<bool> remove(QString service, QString account) override
    {
        removals.append(service + u'/' + account);
        if (m_mode != Mode::Gives)
            co_return false;
        co_return co_await held.remove(service, account);
    }
    [[nodiscard]] bool answering() const override { return m_mode != Mode::Silent; }

    void setSilent() { m_mode = Mode::Silent; }
    // Ends the silence as mode says.
    void answer(Mode mode)
    {
        const bool ended = m_mode == Mode::Silent && mode != Mode::Silent;
        m_mode = mode;
        if (ended)
            tellAnswering();
    }

    MemorySecrets held;  // what the keyring holds; filled by the test while it gives
    QStringList removals; // "service/account" of every removal asked

private:
    Mode m_mode = Mode::Gives;
};
