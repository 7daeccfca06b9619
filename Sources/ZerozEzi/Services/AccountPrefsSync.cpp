/*
 * Keeps the local capability choices and provider records in step with the signed-in account over
 * HTTP. A full sync fetches the providers, merges them, then fetches the account's choices and
 * either applies them or uploads the local ones; a single pick in the hub is sent up by itself.
 * Requests pass through fetch and exchange, and syncs and uploads take turns on m_jobs. Store
 * changes that touch choices run under the store's choice lock, which is taken after m_jobs and
 * not held during a request. Work that waited compares m_generation with the value it started
 * from, so a sign-out in between stops it.
 */
#include "AccountPrefsSync.h"

#include "Services/AccountCredentials.h"
#include "Services/AccountGate.h"
#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Places.h"
#include "Support/Text.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>

namespace {

// 8388608 bytes, passed as the body cap of each request built by wireRequest.
constexpr qint64 replyCap = 8 * 1024 * 1024;
const QString personalPrefix = QStringLiteral("personal:");
const QString getMethod = QStringLiteral("GET");
const QString putMethod = QStringLiteral("PUT");

// {"prefs": picks}
QJsonObject prefsBody(const QJsonObject &picks)
{
    return {{QStringLiteral("prefs"), picks}};
}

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
    // One leading sign is stepped over: "-5" has its digits from index 1, and a lone "+" has none
    // and gives 0. The result matters beyond parsing, because applyBody takes 0 to mean that the
    // account never stored a choice.
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom)
        return 0;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return 0;
    }
    bool ok = false;
    // The text is all digits by now, so this fails only when the number does not fit 64 bits, and
    // that also reads as 0.
    const qint64 number = text.toLongLong(&ok);
    return ok ? number : 0;
}

HttpClient::Request wireRequest(const AccountPrefsSync::Call &call, const QUrl &url, const AccountPrefsSync::TimeLimits &limits)
{
    HttpClient::Request request;
    request.method = call.method.toUtf8();
    request.url = url;
    request.body = call.body;
    // A GET carries no body and so gets no Content-Type; the optional tells "no body" apart from
    // an empty one.
    if (call.body)
        request.headers.emplaceBack("Content-Type", "application/json");
    for (auto it = call.headers.begin(); it != call.headers.end(); ++it)
        request.headers.emplaceBack(it.key().toUtf8(), it.value().toUtf8());
    request.idleTimeoutMs = limits.requestMs;
    request.timeoutMs = limits.waitMs;
    request.bodyCap = replyCap;
    return request;
}
}

// A default Applied means "not accepted" and makes sync stop without saving a time. Accepted
// without picks means that there is nothing to upload.
struct AccountPrefsSync::Applied {
    bool accepted = false;                       // the reply was JSON and not "ok": false
    std::optional<QMap<QString, QString>> picks; // to upload
};

QString AccountPrefsSync::trimSlash(const QString &text)
{
    QString out = Text::trimmed(text);
    while (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

QString AccountPrefsSync::accountBase()
{
    const EnvMap env = Places::processEnvironment();
    const auto value = [&](const QString &name) -> std::optional<QString> {
        const auto it = env.constFind(name);
        return it == env.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    return trimSlash(AccountGate::apiHost(value(QStringLiteral("RODAZA_PUBLIC_URL")),
                                          value(QStringLiteral("DUZAVA_PUBLIC_URL"))));
}

bool AccountPrefsSync::isSyncDue(const QDateTime &now, bool hasWeekKey, const std::optional<QString> &storedSyncAt)
{
    if (!hasWeekKey)
        return true;
    const double last = readSyncTime(storedSyncAt.value_or(QString()));
    const double age = double(now.toMSecsSinceEpoch()) / 1000.0 - last;
    // Written as a negated range so that odd times count as due: a stored time of 2000 at clock
    // time 1000 gives age -1000, and a stored "nan" fails both comparisons.
    return !(age >= 0 && age < startSyncEvery);
}

// Hashes the trimmed token, so blanks around the same token do not change the result, which is 64
// lowercase hex digits.
QString AccountPrefsSync::tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(Text::trimmed(token).toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool AccountPrefsSync::shouldDropWeekKey(const QString &storedHash, const QString &storedBuild, const QString &tokenHash,
                                         const QString &build)
{
    // The key is kept only when both the build and the token hash match; a new build or another
    // account is enough to drop it.
    return !(storedBuild == build && storedHash == tokenHash);
}

AccountPrefsSync::AccountPrefsSync(CapabilityHub &hub, AccountProvidersSync &providers, AccountCredentials &account,
                                   const HttpClient &http, QObject *parent)
    : AccountPrefsSync(hub, providers, account, http, TimeLimits{}, parent)
{
}

AccountPrefsSync::AccountPrefsSync(CapabilityHub &hub, AccountProvidersSync &providers, AccountCredentials &account,
                                   const HttpClient &http, TimeLimits limits, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
    , m_providers(providers)
    , m_account(account)
    , m_http(http)
    , m_limits(limits)
{
    // The task is not awaited, since the signal has nobody to report to. A QCoro task starts at
    // once and runs on after its handle is gone, so pushSelection has to guard against this
    // object's end itself.
    connect(&m_hub, &CapabilityHub::picked, this,
            [this](CapabilityKind kind, const QString &itemId) { (void)pushSelection(kind, itemId); });
}

// For use after an await: both the generation and the token must be what they were before it. The
// token argument has to be trimmed already, because only the account's side is trimmed here.
bool AccountPrefsSync::stillCurrent(qint64 scheduled, const QString &token) const
{
    return m_generation == scheduled && Text::trimmed(m_account.token()) == token;
}

// Failures come back as an empty Reply rather than an error: the test environment variable, a URL
// without a host and a send without a status all end that way. After the await only locals are
// used, so the object may be gone by then.
QCoro::Task<AccountPrefsSync::Reply> AccountPrefsSync::exchange(Call call) const
{
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        co_return Reply{};
    const QUrl url(call.url);
    if (!url.isValid() || url.host().isEmpty())
        co_return Reply{};

    QElapsedTimer clock;
    clock.start();
    HttpClient::Request request = wireRequest(call, url, m_limits);
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    // The body is passed on for error statuses too; fetch decides which statuses count.
    const Reply reply = outcome.status ? Reply{*outcome.status, outcome.body} : Reply{};
    qInfo().noquote() << QStringLiteral("Cap host=%1 http=%2 ms=%3").arg(url.host()).arg(reply.status).arg(clock.elapsed());
    co_return reply;
}

// Sends one request with the bearer token and returns the body for a status from 200 to 299,
// otherwise nullopt. Callers therefore can't tell a refused token from a network failure;
// tokenRefused reports that case separately.
QCoro::Task<std::optional<QByteArray>> AccountPrefsSync::fetch(QString token, QString method, QString path,
                                                               std::optional<QJsonObject> json)
{
    QPointer self(this);
    Call call;
    call.method = method;
    call.url = accountBase() + path;
    if (json)
        call.body = Json::write(*json);
    call.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    call.headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const Reply reply = co_await exchange(std::move(call));
    // The signal needs a living object, hence the QPointer. It carries the token that was sent,
    // because the account may hold another one by the time the reply arrives.
    if (self && (reply.status == 401 || reply.status == 403))
        Q_EMIT tokenRefused(token);
    if (reply.status < 200 || reply.status > 299)
        co_return std::nullopt;
    co_return reply.body;
}

// Turns a local personal id into the form the account knows; resolveCatalogId goes the other way.
// With a row of id "p1" and accountProviderId "77", "personal:p1" becomes "personal:77". Invalid
// and non-personal ids are returned unchanged.
QCoro::Task<QString> AccountPrefsSync::canonicalPrefId(QString id) const
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(id);
    if (!parsed.valid || parsed.source != CapabilitySource::Personal)
        co_return id;
    const QString pid = parsed.providerId.value_or(QString());
    const CapabilityStore::Doc doc = co_await m_hub.store().load();
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString rowId = Text::trimmed(row.value(QStringLiteral("id")));
        const QString acct = Text::trimmed(row.value(QStringLiteral("accountProviderId")));
        const bool matches = rowId == pid || rowId == id || personalPrefix + rowId == id;
        // A matching row without an account id does not end the search; a later row or the "acct-"
        // rule below may still give one.
        if (matches && !acct.isEmpty())
            co_return personalPrefix + acct;
    }
    // No row knew the id, but it carries the account id itself: "acct-77" loses its 5 prefix
    // characters and gives "personal:77".
    if (pid.startsWith(QStringLiteral("acct-")))
        co_return personalPrefix + pid.mid(5);
    co_return id;
}

QCoro::Task<bool> AccountPrefsSync::pushSelection(CapabilityKind cap, QString itemId)
{
    const QString token = Text::trimmed(m_account.token());
    if (token.isEmpty())
        co_return false;
    // Generation and token are noted before the first await, then compared once the turn on m_jobs
    // has come. Waiting there can last as long as a whole sync, and a sign-out meanwhile must not
    // let the old pick go up.
    const qint64 scheduled = m_generation;
    QPointer self(this);
    const QString id = co_await canonicalPrefId(itemId);
    const AsyncLock::Hold turn = co_await m_jobs.hold();
    if (!self || !stillCurrent(scheduled, token))
        co_return false;
    // Only the changed kind is in the body, for example {"prefs": {"llm": "personal:77"}}.
    QJsonObject prefs;
    prefs.insert(CapabilityKinds::toString(cap), id);
    const auto taken = co_await fetch(token, putMethod, prefsPath, prefsBody(prefs));
    co_return taken.has_value();
}

// The start-up sync: it returns false without any request when nobody is signed in or the last
// sync is recent enough. The argument now serves only this due test; the time saved at the end
// comes from the system clock.
QCoro::Task<bool> AccountPrefsSync::start(QDateTime now, bool hasWeekKey)
{
    const QString token = Text::trimmed(m_account.token());
    if (token.isEmpty())
        co_return false;
    QPointer self(this);
    std::optional<QString> syncedAt;
    // Without a week key isSyncDue answers true whatever the stored time, so the store is not
    // asked.
    if (hasWeekKey)
        syncedAt = co_await m_hub.store().loadSecret(syncAtAccount);
    if (!isSyncDue(now, hasWeekKey, syncedAt))
        co_return false;
    if (!self)
        co_return false;
    const qint64 scheduled = m_generation;
    const AsyncLock::Hold turn = co_await m_jobs.hold();
    if (!self || !stillCurrent(scheduled, token))
        co_return false;
    // Credentials are renewed inside the turn, before the requests of sync. The check is repeated
    // because the await leaves room for a sign-out or a different token.
    co_await m_account.remintCredentials();
    if (!self || !stillCurrent(scheduled, token))
        co_return false;
    co_return co_await sync(token, Clock::system());
}

// A sync on demand with the caller's token: there is no due test and no renewal of credentials,
// and the given clock supplies the saved time.
QCoro::Task<bool> AccountPrefsSync::syncNow(QString token, Clock clock)
{
    const QString t = Text::trimmed(token);
    if (t.isEmpty())
        co_return false;
    const AsyncLock::Hold turn = co_await m_jobs.hold();
    co_return co_await sync(t, std::move(clock));
}

// The caller must hold m_jobs, as start and syncNow do; taking it here as well would mean waiting
// for itself.
QCoro::Task<bool> AccountPrefsSync::sync(QString token, Clock clock)
{
    QPointer self(this);
    const qint64 scheduled = m_generation;

    const auto providers = co_await fetch(token, getMethod, providersListPath, std::nullopt);
    if (!self || !providers || m_generation != scheduled)
        co_return false;
    // Providers go in before the choices are fetched, so that a choice naming a new provider can
    // be found in the catalog by resolveCatalogId.
    if (!co_await writeProviders(*providers, scheduled))
        co_return false;

    const auto choices = co_await fetch(token, getMethod, prefsPath, std::nullopt);
    if (!self || !choices || m_generation != scheduled)
        co_return false;
    const Applied applied = co_await applyBody(*choices, scheduled);
    // A reply that is not JSON or says "ok": false records no sync time, so the next start
    // tries again.
    if (!self || m_generation != scheduled || !applied.accepted)
        co_return false;
    // Picks are present only when the account had no stored choices. The upload's result is
    // ignored, so a failed upload still lets the sync time be saved.
    if (applied.picks && !applied.picks->isEmpty()) {
        QJsonObject prefs;
        for (auto it = applied.picks->cbegin(); it != applied.picks->cend(); ++it)
            prefs.insert(it.key(), *it);
        (void)co_await fetch(token, putMethod, prefsPath, prefsBody(prefs));
        if (!self)
            co_return false;
    }
    // Seconds since the epoch with the shortest exact fraction: 1700000000250 ms is saved as
    // "1700000000.25", a form readSyncTime accepts.
    const double seconds = double(clock.now().toMSecsSinceEpoch()) / 1000.0;
    (void)co_await m_hub.store().saveSecret(syncAtAccount, QString::number(seconds, 'f', QLocale::FloatingPointShortest));
    co_return true;
}

// Collects only kinds marked as picked with a non-blank selection, keyed by kind text and with
// canonical ids, ready to upload. applyBody calls it with the choice lock held.
QCoro::Task<QMap<QString, QString>> AccountPrefsSync::currentPicks() const
{
    const CapabilityStore &store = m_hub.store();
    QMap<QString, QString> picks;
    for (CapabilityKind kind : CapabilityKinds::all()) {
        if (!co_await store.isPicked(kind))
            continue;
        const QString selected = co_await store.getSelected(kind);
        const QString chosen = Text::trimmed(selected);
        if (chosen.isEmpty())
            continue;
        const QString canonical = co_await canonicalPrefId(chosen);
        picks.insert(CapabilityKinds::toString(kind), canonical);
    }
    co_return picks;
}

std::optional<AccountPrefsSync::Choices> AccountPrefsSync::readChoices(const QByteArray &body)
{
    const auto top = Json::parseObject(body);
    // Only an explicit false refuses the reply: a missing "ok" compares unequal to false and
    // passes.
    if (!top || Json::boolean(*top, QStringLiteral("ok")) == false)
        return std::nullopt;
    const auto d = Json::object(*top, QStringLiteral("data"));
    const auto prefs = d && !d->isEmpty() ? Json::object(*d, QStringLiteral("prefs")) : std::nullopt;
    // Without prefs the reply is still valid, and applyBody accepts it without changing or
    // uploading anything. An empty prefs object is different: it yields an empty map and goes on
    // to the updated_at test.
    if (!prefs)
        return Choices{};

    QMap<CapabilityKind, QString> remote;
    for (CapabilityKind kind : CapabilityKinds::all()) {
        const QJsonValue value = prefs->value(CapabilityKinds::toString(kind));
        QString text;
        // A number is taken as text, so 77 becomes "77". Other types and blank texts leave the
        // kind out of the map, and applyBody then does not touch the local choice for it.
        if (value.isString())
            text = value.toString();
        else if (value.isDouble())
            text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        text = Text::trimmed(text);
        if (!text.isEmpty())
            remote.insert(kind, text);
    }
    return Choices{remote, readUpdatedAt(*d)};
}

// In one turn of the choice lock, unless a sign-out came first: the local picks to upload when
// the account never stored any; otherwise the account's choices are applied and nothing goes up.
QCoro::Task<AccountPrefsSync::Applied> AccountPrefsSync::applyBody(QByteArray data, qint64 scheduled)
{
    const std::optional<Choices> choices = readChoices(data);
    if (!choices)
        co_return Applied{};
    if (!choices->prefs)
        co_return Applied{true, std::nullopt};
    const QMap<CapabilityKind, QString> &remote = *choices->prefs;

    CapabilityStore &store = m_hub.store();
    const AsyncLock::Hold turn = co_await store.choiceLock().hold();
    // onLogout moves the generation on before it waits for this same lock, so whichever side gets
    // the lock second, old choices are not written over the cleared state.
    if (m_generation != scheduled)
        co_return Applied{};
    // Zero, which also stands for a missing or unreadable time, makes the local picks win, even if
    // the reply held some choices.
    if (choices->updatedAt == 0) {
        const QMap<QString, QString> picks = co_await currentPicks();
        co_return Applied{true, picks};
    }

    // A "system:" choice, or one that no longer resolves to a catalog item, selects the system
    // item and marks the kind as not picked; a resolved one is selected and marked as picked.
    for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
        const CapabilityKind kind = it.key();
        std::optional<QString> target;
        if (!it->startsWith(QStringLiteral("system:")))
            target = co_await resolveCatalogId(kind, *it);
        (void)co_await store.setSelected(kind, target.value_or(systemIdOf(kind)));
        (void)co_await store.setPicked(kind, target.has_value());
    }
    co_return Applied{true, std::nullopt};
}

// In one turn of the choice lock; false when the reply holds no provider list or a sign-out
// came first.
QCoro::Task<bool> AccountPrefsSync::writeProviders(QByteArray data, qint64 scheduled)
{
    const auto items = AccountProvidersSync::parseItems(data);
    if (!items)
        co_return false;
    const AsyncLock::Hold turn = co_await m_hub.store().choiceLock().hold();
    if (m_generation != scheduled)
        co_return false;
    // Loaded inside the lock, so that the merge works on the records it is about to replace.
    const AccountProvidersSync::Records stored = co_await m_providers.load();
    (void)co_await m_providers.save(AccountProvidersSync::merge(stored, *items));
    co_await m_providers.syncCapabilityHub();
    co_return true;
}

// Finds the local catalog item for an id from the account: first the exact id, then personal items
// under the known spellings, then the stored rows. Returns nullopt when none fits, and applyBody
// then falls back to the system item.
QCoro::Task<std::optional<QString>> AccountPrefsSync::resolveCatalogId(CapabilityKind kind, QString cloudId) const
{
    const CapabilityStore::Doc doc = co_await m_hub.store().load();
    const QList<CapabilityItem> items = CapabilityHub::catalogOf(doc).at(kind);
    for (const CapabilityItem &item : items) {
        if (item.id == cloudId)
            co_return cloudId;
    }
    if (!cloudId.startsWith(personalPrefix))
        co_return std::nullopt;
    const QString rest = cloudId.mid(personalPrefix.size());
    const QString acct = AccountProvidersSync::prefix;
    // The account prefix may be on either side. With P for that prefix, "personal:77" gives the
    // candidates "77" and "P77", so the local item "personal:P77" matches.
    const QStringList candidates{rest, acct + rest, rest.startsWith(acct) ? rest.mid(acct.size()) : rest};
    for (const CapabilityItem &item : items) {
        if (item.source != CapabilitySource::Personal)
            continue;
        const QString n = item.id.startsWith(personalPrefix) ? item.id.mid(personalPrefix.size()) : item.id;
        if (candidates.contains(n) || candidates.contains(acct + n))
            co_return item.id;
    }
    // Last try, for rows whose own id differs from the account's: a row "p1" with
    // accountProviderId "77" answers for "personal:77". A row without a capability field counts as
    // "llm".
    const QString raw = CapabilityKinds::toString(kind);
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString rowId = Text::trimmed(row.value(QStringLiteral("id")));
        const QString account = Text::trimmed(row.value(QStringLiteral("accountProviderId")));
        const QString cap = Text::trimmed(row.value(QStringLiteral("capability"), QStringLiteral("llm")));
        if (cap != raw)
            continue;
        if (account != rest && rowId != rest && rowId != acct + rest)
            continue;
        const QString id = CapabilityStore::itemIdForRow(rowId);
        // A row alone is not enough; its item must be in this kind's catalog, or the selection
        // would name something that is not listed.
        const bool known = std::any_of(items.begin(), items.end(), [&](const CapabilityItem &item) { return item.id == id; });
        if (known)
            co_return id;
    }
    co_return std::nullopt;
}

// The caller must hold the choice lock. Secrets are deleted while the rows are still there,
// because their names are built from the row ids; after the clear they could not be found.
QCoro::Task<> AccountPrefsSync::clearPersonalHeld(bool selectSystemDefaults)
{
    CapabilityStore &store = m_hub.store();
    CapabilityStore::Doc doc = co_await store.load();
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString id = Text::trimmed(row.value(QStringLiteral("id")));
        if (id.isEmpty())
            continue;
        // A row id may already carry the prefix, and adding it twice would name a different
        // secret.
        const QString itemId = id.startsWith(personalPrefix) ? id : personalPrefix + id;
        co_await store.deleteSecret(itemId);
        // The store files a key under the row's item id, which differs for an id with a colon.
        co_await store.deleteSecret(CapabilityStore::itemIdForRow(row.value(QStringLiteral("id"))));
    }
    if (selectSystemDefaults) {
        for (CapabilityKind kind : CapabilityKinds::all())
            doc.selected.insert(CapabilityKinds::toString(kind), systemIdOf(kind));
    }
    doc.personal.clear();
    doc.personalSyncedAt.clear();
    (void)co_await store.save(std::move(doc));
    if (selectSystemDefaults) {
        for (CapabilityKind kind : CapabilityKinds::all())
            (void)co_await store.setPicked(kind, false);
    }
}

// Takes the choice lock around the whole clearing, so it must not be called by code that already
// holds that lock.
QCoro::Task<> AccountPrefsSync::clearPersonal(bool selectSystemDefaults)
{
    const AsyncLock::Hold turn = co_await m_hub.store().choiceLock().hold();
    co_await clearPersonalHeld(selectSystemDefaults);
}

QCoro::Task<> AccountPrefsSync::onLogout()
{
    // Comes before the first await, so that syncs and uploads waiting for a lock or a reply see
    // the sign-out at their next check. m_jobs is not taken, so signing out does not wait for a
    // running request.
    moveGenerationOn();
    co_await clearPersonal(true);

    AccountProvidersSync::Records providers = co_await m_providers.load();
    if (providers.isEmpty())
        co_return;
    // The account's provider keys leave with the account; the records stay for the next sign-in.
    for (auto it = providers.begin(); it != providers.end(); ++it) {
        // Records without the account prefix do not come from the account and keep their keys.
        if (!it.key().startsWith(AccountProvidersSync::prefix))
            continue;
        co_await m_hub.store().deleteSecret(AccountProvidersSync::keyAccount(it.key()));
        it->apiKey.clear();
    }
    // Moves the provider selection to the official one; the records are saved only if that
    // succeeded and changed something.
    const AccountProvidersSync::Selection selection =
        AccountProvidersSync::applySelection(providers, AccountProvidersSync::officialID);
    if (!selection.error && !selection.changes.isEmpty())
        (void)co_await m_providers.save(std::move(providers));
}
