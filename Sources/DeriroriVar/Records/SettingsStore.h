#pragma once
#include "Records/DeskFiles.h"
#include "Support/AsyncLock.h"
#include "Support/Clock.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;

// "settings.json" in the data root together with the secrets of the record, which live in the
// keyring (service "com.tamrel.zizivizo.mac", account "settings.<key>"): the file keeps their
// keys with empty values. A secret found in the file moves into the keyring and leaves the
// file only once stored. A key missing or mistyped takes its own default; a file that is no
// JSON object at all is kept aside before defaults replace it.
// Awaited on the owner's thread; loads and saves take turns. The owner keeps the store alive
// while its tasks run.
class SettingsStore {
public:
    inline static const QString secretService = QStringLiteral("com.tamrel.zizivizo.mac");
    [[nodiscard]] static QString secretAccount(const QString &key); // "settings.accountToken"

    SettingsStore(QString root, SecretStore &secrets, Clock clock = Clock::system());

    struct Loaded {
        DeskSettings settings;
        bool written = false;             // the file was (re)written
        std::optional<QString> keptAside; // where an unusable file went
        QStringList secretsNotKept;       // secrets the keyring did not take
        bool operator==(const Loaded &) const = default;
    };
    // The settings at start: defaults (written) when the file is missing or unusable, else
    // the repaired record, written back when it differs from the file in a way that matters.
    // inputs.keyringSecrets is filled here.
    [[nodiscard]] QCoro::Task<Loaded> load(DeskFiles::SettingsInputs inputs);

    struct Saved {
        bool written = false;
        // Secrets the keyring did not take: kept in memory only (an old value that still sits
        // in the file stays there).
        QStringList secretsNotKept;
        bool operator==(const Saved &) const = default;
    };
    // Atomic, 0600 in a 0700 folder.
    [[nodiscard]] QCoro::Task<Saved> save(DeskSettings settings);

    [[nodiscard]] QString path() const;

private:
    QCoro::Task<Saved> write(DeskSettings settings);

    QString m_root;
    SecretStore &m_secrets;
    Clock m_clock;
    AsyncLock m_lock;
    QHash<QString, QString> m_inKeyring; // what the keyring is known to hold, by key
    QHash<QString, QString> m_inFile;    // old secrets still in the file, by key
};
