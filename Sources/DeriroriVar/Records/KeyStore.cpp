#include "Records/KeyStore.h"

#include "Services/SecretStore.h"
#include "Support/Files.h"
#include "Support/Text.h"

#include <QDebug>
#include <QFile>

KeyStore::KeyStore(QString root, SecretStore &secrets, KeyringAbsent keyringAbsent)
    : m_root(std::move(root))
    , m_secrets(secrets)
    , m_keyringAbsent(std::move(keyringAbsent))
{
}

QString KeyStore::filePath() const
{
    return m_root + QLatin1Char('/') + fileName;
}

QCoro::Task<QString> KeyStore::load()
{
    const quint64 generation = m_generation;
    const AsyncLock::Hold hold = co_await m_lock.hold();
    // The file only exists when the keyring was away at the last save, so it is the newer copy.
    // Bytes that are no UTF-8 count as no key.
    (void)Files::sweepLeftoversBeside(filePath());
    QString key = Text::trimmed(Files::readText(filePath(), 64 * 1024).value_or(QString()));
    if (!key.isEmpty()) {
        if (co_await m_secrets.write(service, account, key))
            QFile::remove(filePath());
    } else {
        key = Text::trimmed((co_await m_secrets.read(service, account)).value_or(QString()));
    }
    // A save asked for while we looked wins over what we found.
    if (generation != m_generation)
        co_return m_latest;
    co_return key;
}

QCoro::Task<bool> KeyStore::save(QString key)
{
    key = Text::trimmed(key);
    ++m_generation;
    m_latest = key;
    const AsyncLock::Hold hold = co_await m_lock.hold();
    const QString path = filePath();
    if (key.isEmpty()) {
        const bool removed = co_await m_secrets.remove(service, account);
        const bool fileGone = !QFile::exists(path) || QFile::remove(path);
        co_return removed && fileGone;
    }
    if (co_await m_secrets.write(service, account, key)) {
        QFile::remove(path); // an older copy kept while the keyring was away
        co_return true;
    }
    // A keyring that answered and refused keeps the key out of any file too.
    if (!m_keyringAbsent || !m_keyringAbsent())
        co_return false;
    if (!m_warned) {
        m_warned = true;
        qWarning().noquote() << QStringLiteral("model key: no Secret Service answers; the key is kept in") << path
                             << QStringLiteral("(owner only)");
    }
    co_return Files::writeAtomically(path, key.toUtf8(), Files::Privacy::Private);
}
