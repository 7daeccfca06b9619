/*
 * Brings the account's providers and capability choices down, and clears them at sign-out. A sync
 * is one line of steps: fetch the provider list, write it and refresh the hub, fetch the choices,
 * then either apply them or upload the local picks, and last store the time. Requests go out
 * without the lock; the replies are written inside mutate, after the generation is compared with
 * the one noted when the sync began. onLogout moves that generation on, so a reply that arrives
 * after it is not written.
 */
#include "AccountPrefsSyncRun.h"

#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Support/Json.h"
#include "Support/Places.h"
#include "Support/Text.h"

#include <QCryptographicHash>
#include <QPromise>

#include <limits>
#include <memory>

namespace AccountPrefsSync {

namespace {

const QString personalPrefix = QStringLiteral("personal:");

QString systemIdOf(CapabilityKind kind)
{
    return CapabilityIds::make(CapabilitySource::System, CapabilityKinds::toString(kind));
}

// The stored time as written, or 0: the whole text must be one number, blanks included.
double readSyncTime(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

// "updated_at": a number, a decimal integer text with an optional sign, else 0.
qint64 readUpdatedAt(const QJsonObject &data)
{
    const QJsonValue value = data.value(QStringLiteral("updated_at"));
    if (value.isDouble())
        return Json::integer(value).value_or(0);
    if (!value.isString())
        return 0;
    const QString text = Text::trimmed(value.toString());
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom)
        return 0;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return 0;
    }
    // Digits alone can still overflow: "99999999999999999999" passes the loop, toLongLong fails
    // and the result is 0, which applyBody treats as an account that never chose.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? number : 0;
}

// Kinds not flagged as picked are left out, so a default does not reach the account as a choice.
// Ids go out in the account's form, keyed by the kind's text.
QMap<QString, QString> currentPicks()
{
    QMap<QString, QString> picks;
    for (CapabilityKind kind : CapabilityKinds::all()) {
        if (!CapabilityStore::isPicked(kind))
            continue;
        const QString chosen = Text::trimmed(CapabilityStore::getSelected(kind));
        if (!chosen.isEmpty())
            picks.insert(CapabilityKinds::toString(kind), canonicalPrefId(chosen));
    }
    return picks;
}

struct Applied {
    bool accepted = false;                     // the reply was JSON and not "ok": false
    std::optional<QMap<QString, QString>> picks; // to upload
};

// Called with the lock held. The local picks to upload when the account never stored any;
// otherwise the account's choices are applied and nothing goes up.
Applied applyBody(const QByteArray &data)
{
    const auto top = Json::parseObject(data);
    // A missing "ok" passes: the empty optional does not equal false, so only an explicit false
    // refuses the reply.
    if (!top || Json::boolean(*top, QStringLiteral("ok")) == false)
        return {};
    const auto d = Json::object(*top, QStringLiteral("data"));
    const auto prefs = d && !d->isEmpty() ? Json::object(*d, QStringLiteral("prefs")) : std::nullopt;
    if (!prefs)
        return {true, std::nullopt};

    QMap<CapabilityKind, QString> remote;
    for (CapabilityKind kind : CapabilityKinds::all()) {
        // A kind the reply lacks, or gives as something other than text or number, gets no entry
        // and keeps its local selection below. The number 42 is taken as "42".
        const QJsonValue value = prefs->value(CapabilityKinds::toString(kind));
        QString text;
        if (value.isString())
            text = value.toString();
        else if (value.isDouble())
            text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        text = Text::trimmed(text);
        if (!text.isEmpty())
            remote.insert(kind, text);
    }
    if (readUpdatedAt(*d) == 0)
        return {true, currentPicks()};

    for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
        const CapabilityKind kind = it.key();
        // Both a "system:" id and one that resolveCatalogId cannot find end without a target, and
        // the kind falls back to its own system item. Its picked flag is then cleared, which keeps
        // currentPicks from uploading that fallback later.
        const std::optional<QString> target =
            it->startsWith(QStringLiteral("system:")) ? std::nullopt : resolveCatalogId(kind, *it);
        if (target) {
            (void)CapabilityStore::setSelected(kind, *target);
            CapabilityStore::setPicked(kind, true);
        } else {
            (void)CapabilityStore::setSelected(kind, systemIdOf(kind));
            CapabilityStore::setPicked(kind, false);
        }
    }
    return {true, std::nullopt};
}

// Called with the lock held; false when the reply holds no provider list.
bool writeProviders(const QByteArray &data)
{
    const auto items = AccountProvidersSync::parseItems(data);
    if (!items)
        return false;
    const QString path = AccountProvidersSync::defaultPath(Places::processEnvironment());
    // The file is saved before the hub refresh, since syncCapabilityHub builds its rows from what
    // is on disk. An empty list is a valid answer and removes the account's records in merge.
    AccountProvidersSync::save(AccountProvidersSync::merge(AccountProvidersSync::load(path), *items), path);
    AccountProvidersSync::syncCapabilityHub(path);
    return true;
}

// Needs the lock, which clearPersonal takes. The secrets are deleted from the row ids, so that
// loop has to run before the rows are cleared. Without selectSystemDefaults the selections and
// picked flags stay as they are.
void clearPersonalHeld(bool selectSystemDefaults)
{
    CapabilityStore::Doc doc = CapabilityStore::load();
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString id = Text::trimmed(row.value(QStringLiteral("id")));
        if (id.isEmpty())
            continue;
        CapabilityStore::deleteSecret(id.startsWith(personalPrefix) ? id : personalPrefix + id);
        // The store files a key under the row's item id, which differs for an id with a colon.
        CapabilityStore::deleteSecret(CapabilityStore::itemIdForRow(row.value(QStringLiteral("id"))));
    }
    if (selectSystemDefaults) {
        for (CapabilityKind kind : CapabilityKinds::all())
            doc.selected.insert(CapabilityKinds::toString(kind), systemIdOf(kind));
    }
    doc.personal.clear();
    doc.personalSyncedAt.clear();
    (void)CapabilityStore::save(doc);
    // With the flags off, currentPicks finds nothing, so the next account does not receive the
    // choices made under the last one.
    if (selectSystemDefaults) {
        for (CapabilityKind kind : CapabilityKinds::all())
            CapabilityStore::setPicked(kind, false);
    }
}

bool stillCurrent(qint64 scheduled, const QString &token)
{
    return generation() == scheduled && Text::trimmed(tokenProvider()) == token;
}
}

void start(const QDateTime &now, bool hasWeekKey)
{
    const QString token = Text::trimmed(tokenProvider());
    if (token.isEmpty())
        return;
    if (hasWeekKey) {
        const double last = readSyncTime(CapabilityStore::loadSecret(syncAtAccount).value_or(QString()));
        const double age = double(now.toMSecsSinceEpoch()) / 1000.0 - last;
        // Stored 1000000 and now 1043199 give 43199, so start returns; one second later the age is
        // 43200 and it syncs. A negative age, from a clock set back, also syncs.
        if (age >= 0 && age < startSyncEvery)
            return;
    }
    // Noted before the job is queued, so a sign-out while it waits is noticed at the job's first
    // check.
    const qint64 scheduled = generation();
    execute([token, scheduled] {
        if (!stillCurrent(scheduled, token))
            return;
        remintCredentials();
        if (!stillCurrent(scheduled, token))
            return;
        (void)syncBlocking(token);
    });
}

bool syncBlocking(const QString &token, const Clock &clock)
{
    const QString t = Text::trimmed(token);
    if (t.isEmpty())
        return false;
    const qint64 scheduled = generation();

    const auto providers = fetch(t, QStringLiteral("GET"), providersListPath, std::nullopt);
    if (!providers)
        return false;
    const auto written = mutate([&]() -> std::optional<bool> {
        if (generationHeld() != scheduled)
            return std::nullopt;
        return writeProviders(*providers);
    });
    if (written != true)
        return false;

    // Asked for only after the providers are in place: resolveCatalogId matches the choices
    // against the catalogue and rows that writeProviders has just refreshed.
    const auto choices = fetch(t, QStringLiteral("GET"), prefsPath, std::nullopt);
    if (!choices)
        return false;
    const Applied applied = mutate([&] { return generationHeld() == scheduled ? applyBody(*choices) : Applied{}; });
    // A reply that is not JSON or says "ok": false records no sync time, so the next start
    // tries again.
    if (generation() != scheduled || !applied.accepted)
        return false;
    if (applied.picks && !applied.picks->isEmpty()) {
        QJsonObject prefs;
        for (auto it = applied.picks->cbegin(); it != applied.picks->cend(); ++it)
            prefs.insert(it.key(), *it);
        (void)fetch(t, QStringLiteral("PUT"), prefsPath, QJsonObject{{QStringLiteral("prefs"), prefs}});
    }
    const double seconds = double(clock.now().toMSecsSinceEpoch()) / 1000.0;
    (void)CapabilityStore::saveSecret(syncAtAccount, QString::number(seconds, 'f', QLocale::FloatingPointShortest));
    return true;
}

QFuture<bool> syncNow(const QString &token)
{
    const QString t = Text::trimmed(token);
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    if (t.isEmpty()) {
        promise->addResult(false);
        promise->finish();
        return future;
    }
    execute([promise, t] {
        promise->addResult(syncBlocking(t));
        promise->finish();
    });
    return future;
}

// Tries an exact catalogue id, then the personal items under each spelling of the id, then the
// stored rows. No value sends applyBody to the system item.
std::optional<QString> resolveCatalogId(CapabilityKind kind, const QString &cloudId)
{
    const QList<CapabilityItem> items = CapabilityHub::catalog().at(kind);
    for (const CapabilityItem &item : items) {
        if (item.id == cloudId)
            return cloudId;
    }
    if (!cloudId.startsWith(personalPrefix))
        return std::nullopt;
    const QString rest = cloudId.mid(personalPrefix.size());
    const QString acct = AccountProvidersSync::prefix;
    // For "personal:42" rest is "42" and the candidates include "acct-42", which matches the item
    // "personal:acct-42". The last entry covers the opposite case, an account id with the prefix
    // and an item without it.
    const QStringList candidates{rest, acct + rest, rest.startsWith(acct) ? rest.mid(acct.size()) : rest};
    for (const CapabilityItem &item : items) {
        if (item.source != CapabilitySource::Personal)
            continue;
        const QString n = item.id.startsWith(personalPrefix) ? item.id.mid(personalPrefix.size()) : item.id;
        if (candidates.contains(n) || candidates.contains(acct + n))
            return item.id;
    }
    // Rows also match on accountProviderId, which finds an item whose own id has nothing in common
    // with the account's: a row "office" with account id "7" answers to "personal:7". The item
    // must still be in the catalogue, else the search goes on.
    const QString raw = CapabilityKinds::toString(kind);
    for (const CapabilityStore::Row &row : CapabilityStore::load().personal) {
        const QString rowId = Text::trimmed(row.value(QStringLiteral("id")));
        const QString account = Text::trimmed(row.value(QStringLiteral("accountProviderId")));
        const QString cap = Text::trimmed(row.value(QStringLiteral("capability"), QStringLiteral("llm")));
        if (cap != raw)
            continue;
        if (account != rest && rowId != rest && rowId != acct + rest)
            continue;
        const QString id = CapabilityStore::itemIdForRow(rowId);
        const bool known = std::any_of(items.begin(), items.end(), [&](const CapabilityItem &item) { return item.id == id; });
        if (known)
            return id;
    }
    return std::nullopt;
}

void clearPersonal(bool selectSystemDefaults)
{
    mutate([&] { clearPersonalHeld(selectSystemDefaults); });
}

void onLogout()
{
    // Must come first: a job that waits for the lock then fails its generation check and cannot
    // put back the rows cleared next.
    moveGenerationOn();
    clearPersonal(true);

    const QString path = AccountProvidersSync::defaultPath(Places::processEnvironment());
    AccountProvidersSync::Records providers = AccountProvidersSync::load(path);
    if (providers.isEmpty())
        return;
    // The account's provider keys leave with the account; the records stay for the next sign-in.
    for (auto it = providers.begin(); it != providers.end(); ++it) {
        if (!it.key().startsWith(AccountProvidersSync::prefix))
            continue;
        CapabilityStore::deleteSecret(AccountProvidersSync::keyAccount(it.key()));
        // The copy in memory goes too, or a save of these records would store the key again.
        it->apiKey.clear();
    }
    const AccountProvidersSync::Selection selection = AccountProvidersSync::applySelection(providers, AccountProvidersSync::officialID);
    if (!selection.error && !selection.changes.isEmpty())
        AccountProvidersSync::save(providers, path);
}

QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(Text::trimmed(token).toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool shouldDropWeekKey(const QString &storedHash, const QString &storedBuild, const QString &tokenHash, const QString &build)
{
    // One difference is enough: the same token hash with build "12" stored and "13" running gives
    // true.
    return !(storedBuild == build && storedHash == tokenHash);
}
}
