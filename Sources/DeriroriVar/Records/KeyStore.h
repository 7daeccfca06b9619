#pragma once
#include "Support/AsyncLock.h"

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class SecretStore;

// The pupil's own model key: one line of text, kept in the keyring. Only while no Secret
// Service answers does it go to "model.key" in the data root instead (0600 from its first
// byte, with one warning); the next load that reaches the keyring moves it there and deletes
// the file. A load that a save overtakes gives the saved key, never the older one it found.
// Awaited on the owner's thread; the owner keeps the store alive while its tasks run.
class KeyStore {
public:
    inline static const QString service = QStringLiteral("com.tamrel.zizivizo.mac");
    inline static const QString account = QStringLiteral("model-api-key");
    inline static const QString fileName = QStringLiteral("model.key");
    // Whether no Secret Service answers at the moment (the keyring's own verdict).
    using KeyringAbsent = std::function<bool()>;

    KeyStore(QString root, SecretStore &secrets, KeyringAbsent keyringAbsent);

    // The key, trimmed, or the empty text.
    [[nodiscard]] QCoro::Task<QString> load();
    // Stores the trimmed key; the empty key removes it everywhere. False when it was not kept
    // (a keyring that answered and refused, or a failed write).
    [[nodiscard]] QCoro::Task<bool> save(QString key);

    [[nodiscard]] QString filePath() const;

private:
    QString m_root;
    SecretStore &m_secrets;
    KeyringAbsent m_keyringAbsent;
    AsyncLock m_lock;
    quint64 m_generation = 0;
    QString m_latest; // the key of the newest save
    bool m_warned = false;
};
