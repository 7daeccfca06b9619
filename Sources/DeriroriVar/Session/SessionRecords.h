#pragma once
#include "Records/HistoryItem.h"
#include "Records/ParentRecord.h"
#include "Records/SettingsStore.h"

#include <QDateTime>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class AccountSession;
class SecretStore;

// The desk's records as the session starts with them: settings (defaults written when the
// file is missing or unusable, a migrated record written back), history (the items that
// survive; a damaged file kept aside) and the parent record (locked when unreadable).
// The settings store that read the file comes along: it knows which secrets the file still
// holds, so the session's later saves keep what the keyring did not take.
struct SessionRecords {
    std::unique_ptr<SettingsStore> store;
    SettingsStore::Loaded settings;
    HistoryItem::Loaded history;
    ParentRecord::Loaded parent;

    // Loads in the order settings, history, parent record from root. The settings loader
    // reads the account session's login and its legacy token file besides the file.
    [[nodiscard]] static QCoro::Task<SessionRecords> load(QString root, SecretStore &secrets, AccountSession &account,
                                                         EnvMap env, Clock clock);
};
