/*
 * Gathers what a session starts with by reading the old token and the saved login first, since the
 * settings loader needs both, then settings, history and parent record.
 */
#include "SessionRecords.h"

#include "Clients/AccountSession.h"

#include <QFile>

namespace {

// The legacy token file holds one short token; anything longer is no token of ours.
constexpr qint64 legacyTokenCap = 64 * 1024;

QString legacyToken(const QString &path)
{
    QFile file(path);
    // A file of exactly 65536 bytes still passes; one byte more gives an empty token.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > legacyTokenCap)
        return {};
    return QString::fromUtf8(file.read(legacyTokenCap));
}

} // namespace

// The references must outlive the suspended load; root, env and clock are the coroutine's own
// copies.
QCoro::Task<SessionRecords> SessionRecords::load(QString root, SecretStore &secrets, AccountSession &account,
                                                 EnvMap env, Clock clock)
{
    DeskFiles::SettingsInputs inputs;
    inputs.env = std::move(env);
    inputs.legacyToken = legacyToken(account.legacyTokenPath());
    inputs.savedLogin = co_await account.loadSession();
    SessionRecords records;
    records.store = std::make_unique<SettingsStore>(root, secrets, clock);
    records.settings = co_await records.store->load(std::move(inputs));
    records.history = HistoryItem::loadAll(root, clock.now());
    records.parent = ParentRecord::load(root, clock.now());
    co_return records;
}
