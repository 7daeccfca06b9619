/*
 * Keeps the providers file and the account's records in it. The API keys live in the secret store:
 * load joins the two and save splits them again, so the file is written without keys. A reply from
 * the account goes through parseItems and merge into a set of records, which save writes and
 * syncCapabilityHub then reads back and hands to the hub. merge, applySelection and hubChoices
 * work on records in memory only. The prefix on a record's key marks it as the account's; merge
 * and applySelection leave the others unchanged.
 */
#include "AccountProvidersSync.h"

#include "Services/AccountPrefsSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/SharedDefaults.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Support/UrlEncoding.h"

#include <QFileInfo>

namespace {

using Record = AccountProvidersSync::Record;
using Records = AccountProvidersSync::Records;
using Incoming = AccountProvidersSync::Incoming;

constexpr qint64 fileCap = 4 * 1024 * 1024;
const QString providersKey = QStringLiteral("providers");
const QString apiKeyField = QStringLiteral("apiKey");

// A member's text: a JSON string trimmed, anything else empty.
QString text(const QJsonObject &object, const QString &key)
{
    return Text::trimmed(Json::string(object, key).value_or(QString()));
}

QString orElse(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

// An unreadable file and one that is no JSON object look the same to the callers: load returns no
// records, save moves to keep an existing file aside.
std::optional<QJsonObject> readTop(const QString &path)
{
    const Files::ReadResult read = Files::readAll(path, fileCap);
    return read.ok ? Json::parseObject(read.bytes) : std::nullopt;
}

// A file entry, leniently; the file's own key stays as it is until the caller decides.
Record fromEntry(const QJsonObject &entry, const QString &key)
{
    Record record;
    record.model = text(entry, QStringLiteral("model"));
    record.label = orElse(text(entry, QStringLiteral("label")), record.model);
    record.preset = orElse(text(entry, QStringLiteral("preset")), QStringLiteral("openai-compatible"));
    record.capability = orElse(text(entry, QStringLiteral("capability")), QStringLiteral("llm"));
    record.baseUrl = text(entry, QStringLiteral("baseUrl"));
    record.apiKey = orElse(text(entry, apiKeyField), text(entry, QStringLiteral("api_key")));
    record.enabled = Json::boolean(entry, QStringLiteral("enabled")).value_or(true);
    record.selected = Json::boolean(entry, QStringLiteral("selected")).value_or(false);
    record.accountProviderId = orElse(text(entry, QStringLiteral("accountProviderId")), key);
    record.source = orElse(text(entry, QStringLiteral("source")), QStringLiteral("account"));
    return record;
}

std::optional<Incoming> incoming(const QJsonObject &item)
{
    Incoming in;
    in.id = text(item, QStringLiteral("id"));
    if (in.id.isEmpty())
        return std::nullopt;
    in.enabled = Json::boolean(item, QStringLiteral("enabled")).value_or(true);
    // "checked" counts only when "selected" is missing or no boolean: an explicit "selected":
    // false wins over "checked": true.
    in.selected = Json::boolean(item, QStringLiteral("selected"))
                      .value_or(Json::boolean(item, QStringLiteral("checked")).value_or(false));
    in.capability = orElse(text(item, QStringLiteral("capability")).toLower(), QStringLiteral("llm"));
    in.name = text(item, QStringLiteral("name"));
    in.baseURL = orElse(text(item, QStringLiteral("base_url")), text(item, QStringLiteral("baseUrl")));
    in.apiKey = orElse(text(item, QStringLiteral("api_key")), text(item, apiKeyField));
    in.model = text(item, QStringLiteral("model"));
    return in;
}

// An empty ident counts as official as well. The match is exact, so "Core" is not one of the
// words.
bool isOfficialWord(const QString &ident)
{
    static const QStringList words{QStringLiteral("core"), QStringLiteral("hub"), QStringLiteral("@system"),
                                   QStringLiteral("system"), QStringLiteral("gateway"), QStringLiteral("deepseek")};
    return ident.isEmpty() || words.contains(ident);
}
}

QJsonObject AccountProvidersSync::Record::toJson() const
{
    return {{QStringLiteral("preset"), preset},
            {QStringLiteral("capability"), capability},
            {QStringLiteral("baseUrl"), baseUrl},
            {apiKeyField, apiKey},
            {QStringLiteral("model"), model},
            {QStringLiteral("label"), label},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("accountProviderId"), accountProviderId},
            {QStringLiteral("source"), source}};
}

// Strict where fromEntry is lenient: one missing or wrongly typed member rejects the whole record,
// and no default is filled in.
std::optional<AccountProvidersSync::Record> AccountProvidersSync::Record::fromJson(const QJsonObject &object)
{
    const auto s = [&](const char *key) { return Json::string(object, QString::fromLatin1(key)); };
    const auto preset = s("preset"), capability = s("capability"), baseUrl = s("baseUrl"), apiKey = s("apiKey"),
               model = s("model"), label = s("label"), account = s("accountProviderId"), source = s("source");
    const auto enabled = Json::boolean(object, QStringLiteral("enabled"));
    const auto selected = Json::boolean(object, QStringLiteral("selected"));
    if (!preset || !capability || !baseUrl || !apiKey || !model || !label || !account || !source || !enabled || !selected)
        return std::nullopt;
    // Filled by position, so the order must follow the members of Record; two texts swapped here
    // would still compile.
    return Record{*preset, *capability, *baseUrl, *apiKey, *model, *label, *enabled, *selected, *account, *source};
}

QString AccountProvidersSync::defaultPath(const EnvMap &env)
{
    const QString fromEnv = Places::envValue(env, QStringLiteral("RODAZA_PROVIDERS_FILE"));
    if (!fromEnv.isEmpty())
        return fromEnv;
    return Places::serviceRoot(false) + QStringLiteral("/providers.json");
}

// Can be applied twice with the same result: "42" becomes "acct-42", and "acct-42" stays. A blank
// id comes back empty, which merge takes as the sign to skip the item.
QString AccountProvidersSync::instanceID(const QString &accountProviderId)
{
    const QString id = Text::trimmed(accountProviderId);
    if (id.isEmpty() || id.startsWith(prefix))
        return id;
    return prefix + id;
}

// Turns "acct-42" into "provider:acct-42". load, save and the sign-out all go through it, since a
// key stored under another name would not be found.
QString AccountProvidersSync::keyAccount(const QString &instanceId)
{
    return QStringLiteral("provider:") + instanceId;
}

AccountProvidersSync::AccountProvidersSync(CapabilityHub &hub, QString path)
    : m_hub(hub)
    , m_path(std::move(path))
{
}

// Reads the entries leniently and fills each empty key from the secret store. No file, no JSON or
// no "providers" object gives an empty set rather than an error.
QCoro::Task<AccountProvidersSync::Records> AccountProvidersSync::load() const
{
    const auto top = readTop(m_path);
    const auto providers = top ? Json::object(*top, providersKey) : std::nullopt;
    if (!providers)
        co_return Records{};
    const CapabilityStore &store = m_hub.store();
    Records records;
    bool keysInFile = false;
    for (auto it = providers->begin(); it != providers->end(); ++it) {
        if (!it->isObject())
            continue;
        Record record = fromEntry(it->toObject(), it.key());
        if (!record.apiKey.isEmpty()) {
            keysInFile = true;
        } else {
            const std::optional<QString> key = co_await store.loadSecret(keyAccount(it.key()));
            record.apiKey = key.value_or(QString());
        }
        records.insert(it.key(), record);
    }
    // An older release kept the keys in the clear: move them, and rewrite the file only once
    // the secret store holds every one of them.
    if (keysInFile) {
        bool stored = true;
        // The await stands before the && so that a key is still attempted after an earlier one
        // failed. One failure leaves the file as it is, with its keys, and the next load tries
        // again.
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            if (!it->apiKey.isEmpty())
                stored = (co_await store.saveSecret(keyAccount(it.key()), it->apiKey)) && stored;
        }
        if (stored)
            (void)co_await save(records);
    }
    co_return records;
}

// Takes the records by value because a coroutine keeps its own copy across the awaits; a reference
// could be left pointing at an object the caller has dropped. True only when the keys are stored
// and the file is written.
QCoro::Task<bool> AccountProvidersSync::save(Records records) const
{
    const CapabilityStore &store = m_hub.store();
    // The present file is the base, so members other than "providers" survive the rewrite.
    const std::optional<QJsonObject> read = readTop(m_path);
    QJsonObject top = read.value_or(QJsonObject());
    const QJsonObject before = Json::object(top, providersKey).value_or(QJsonObject());
    QJsonObject providers;
    bool keysKept = true;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        Record kept = *it;
        if (!kept.apiKey.isEmpty()) {
            const bool stored = co_await store.saveSecret(keyAccount(it.key()), kept.apiKey);
            keysKept = keysKept && stored;
        } else {
            // A cleared key goes, or the next load would bring it back.
            (void)co_await store.deleteSecret(keyAccount(it.key()));
        }
        kept.apiKey.clear();
        providers.insert(it.key(), kept.toJson());
    }
    // The file never holds a key: one the secret store did not take would be lost with it.
    if (!keysKept)
        co_return false;
    // Runs only once the new keys are stored, so a save that gave up above has not deleted the key
    // of a dropped record.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!records.contains(it.key()))
            co_await store.deleteSecret(keyAccount(it.key()));
    }
    top.insert(providersKey, providers);
    if (!Json::object(top, QStringLiteral("slots")))
        top.insert(QStringLiteral("slots"), QJsonObject{{QStringLiteral("llm"), QString()},
                                                        {QStringLiteral("asr"), QString()},
                                                        {QStringLiteral("tts"), QString()}});
    // A file that could not be read is kept beside rather than written over.
    if (!read && QFileInfo::exists(m_path))
        (void)Files::keepAside(m_path, QDateTime::currentDateTime());
    co_return Files::writeAtomically(m_path, Json::write(top), Files::Privacy::Private);
}

std::optional<QList<AccountProvidersSync::Incoming>> AccountProvidersSync::parseItems(const QByteArray &data)
{
    const auto top = Json::parseObject(data);
    if (!top)
        return std::nullopt;
    // Three states count: false rejects the reply, true lets a missing list mean an empty one, and
    // an absent "ok" needs the list itself.
    const auto ok = Json::boolean(*top, QStringLiteral("ok"));
    if (ok == false)
        return std::nullopt;
    const QJsonObject payload = Json::object(*top, QStringLiteral("data")).value_or(*top);
    const auto items = Json::array(payload, QStringLiteral("items"));
    // The difference matters to the caller: an empty list makes merge remove the account's
    // records, while no value leaves the file alone.
    if (!items)
        return ok == true ? std::optional<QList<Incoming>>(QList<Incoming>()) : std::nullopt;
    QList<Incoming> out;
    for (const QJsonValue &item : *items) {
        if (!item.isObject())
            continue;
        if (auto in = incoming(item.toObject()))
            out.append(*in);
    }
    return out;
}

// Builds the account's part anew from items and copies the rest of existing unchanged. When two
// usable items share an id, the later one wins.
AccountProvidersSync::Records AccountProvidersSync::merge(const Records &existing, const QList<Incoming> &items)
{
    Records out = existing;
    QSet<QString> seen;
    for (const Incoming &item : items) {
        const QString key = instanceID(item.id);
        if (key.isEmpty())
            continue;
        const QString base = AccountPrefsSync::trimSlash(item.baseURL);
        const QString model = Text::trimmed(item.model);
        // An item skipped here is not marked as seen, so the loop at the end also removes a record
        // that already stands under its key.
        if (base.isEmpty() || model.isEmpty())
            continue;
        QString apiKey = Text::trimmed(item.apiKey);
        if (apiKey.isEmpty())
            apiKey = existing.value(key).apiKey; // a list without keys keeps those on disk
        Record record;
        record.preset = QStringLiteral("openai-compatible");
        record.capability = orElse(item.capability, QStringLiteral("llm"));
        record.baseUrl = base;
        record.apiKey = apiKey;
        record.model = model;
        record.label = orElse(Text::trimmed(item.name), model);
        record.enabled = item.enabled;
        record.selected = item.enabled && item.selected;
        record.accountProviderId = Text::trimmed(item.id);
        record.source = QStringLiteral("account");
        out.insert(key, record);
        seen.insert(key);
    }
    // Removes what the account no longer lists. erase returns the next position, so the iterator
    // is advanced by hand only when nothing was erased.
    for (auto it = out.begin(); it != out.end();) {
        if (it.key().startsWith(prefix) && !seen.contains(it.key()))
            it = out.erase(it);
        else
            ++it;
    }
    return out;
}

// Changes providers in place and returns what it touched. An official word leaves no account
// record selected; an unknown ident returns before the loop, with nothing changed.
AccountProvidersSync::Selection AccountProvidersSync::applySelection(Records &providers, const QString &ident)
{
    const QString wanted = Text::trimmed(ident);
    const bool official = isOfficialWord(wanted);
    if (!official && (!wanted.startsWith(prefix) || !providers.contains(wanted)))
        return {{}, SelectError::UnknownModel};
    Selection selection;
    for (auto it = providers.begin(); it != providers.end(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const bool want = !official && it.key() == wanted;
        // Skips records that are already right. Choosing "acct-2" while "acct-1" is selected and
        // "acct-3" is idle and disabled deselects the first, selects and enables the second, and
        // neither touches nor lists the third. A wanted record that is selected but disabled still
        // passes, to be enabled.
        if (it->selected == want && (!want || it->enabled))
            continue;
        it->selected = want;
        it->enabled = true;
        selection.changes.append({it.key(), it->accountProviderId, want});
    }
    return selection;
}

// Hands the hub a full list taken from disk, so a save must come first. Disabled records and those
// without the prefix are left out.
QCoro::Task<> AccountProvidersSync::syncCapabilityHub() const
{
    const Records records = co_await load();
    QList<CapabilityStore::Row> rows;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (!it.key().startsWith(prefix) || !it->enabled)
            continue;
        // The values are all text, flags being "1" or "0". A blank accountProviderId falls back to
        // the key without its prefix, "acct-42" giving "42", which resolveCatalogId compares with
        // the account's id.
        rows.append({{QStringLiteral("id"), it.key()},
                     {QStringLiteral("accountProviderId"),
                      orElse(Text::trimmed(it->accountProviderId), it.key().mid(prefix.size()))},
                     {QStringLiteral("capability"), orElse(it->capability, QStringLiteral("llm"))},
                     {QStringLiteral("name"), orElse(it->label, it.key())},
                     {QStringLiteral("baseUrl"), it->baseUrl},
                     {QStringLiteral("model"), it->model},
                     {apiKeyField, it->apiKey},
                     {QStringLiteral("vision"), QStringLiteral("0")},
                     {QStringLiteral("checked"), it->selected ? QStringLiteral("1") : QStringLiteral("0")}});
    }
    (void)co_await m_hub.syncPersonal(rows);
}

// Works in two passes: the first counts how often each name occurs, which the second needs to tell
// equal names apart. The official entry stands first and stays current unless a listed record is
// selected; of several selected ones the first counts.
AccountProvidersSync::HubChoices AccountProvidersSync::hubChoices(const Records &providers)
{
    HubChoices out{{{officialID, officialLabel()}}, officialID};
    QStringList candidates;
    QHash<QString, int> byName;
    for (auto it = providers.cbegin(); it != providers.cend(); ++it) {
        if (!it.key().startsWith(prefix) || Text::trimmed(it->capability).toLower() != QStringLiteral("llm"))
            continue;
        if (Text::trimmed(it->label).isEmpty() && Text::trimmed(it->model).isEmpty())
            continue;
        candidates.append(it.key());
        ++byName[orElse(it->label, it->model)];
    }
    bool found = false;
    for (const QString &key : candidates) {
        const Record &record = providers[key];
        const QString model = Text::trimmed(record.model);
        QString label = orElse(Text::trimmed(record.label), model);
        // Two records named "Chat" with the models "m-1" and "m-2" show as "Chat · m-1" and "Chat
        // · m-2". A label that contains its model already is left as it is.
        if (byName.value(label) >= 2 && !model.isEmpty() && !label.contains(model))
            label += QStringLiteral(" · ") + model;
        out.options.append({key, label});
        if (record.selected && !found) {
            out.current = key;
            found = true;
        }
    }
    return out;
}

QString AccountProvidersSync::officialLabel()
{
    return QStringLiteral("系统默认 · ") + SharedDefaults::defaultLLMModel();
}

// The same path and query as providersListPath in AccountPrefsSync, so a change to one belongs in
// the other.
QString AccountProvidersSync::providersURL(const QString &apiHost)
{
    return AccountPrefsSync::trimSlash(apiHost) + QStringLiteral("/v1/account/providers?include_secret=1");
}

// The id is encoded because it becomes part of the path; trimSlash keeps a base that ends in a
// slash from giving two.
QString AccountProvidersSync::providerURL(const QString &apiHost, const QString &accountProviderId)
{
    return AccountPrefsSync::trimSlash(apiHost) + QStringLiteral("/v1/account/providers/") +
           UrlEncoding::encode(accountProviderId, UrlEncoding::Allowed::Path);
}

// This page and the models page hang on authBase, not on the API host used above.
QString AccountProvidersSync::usageURL(const QString &authBase)
{
    return AccountPrefsSync::trimSlash(authBase) + QStringLiteral("/usage.html");
}

QString AccountProvidersSync::modelsURL(const QString &authBase)
{
    return AccountPrefsSync::trimSlash(authBase) + QStringLiteral("/models.html");
}
