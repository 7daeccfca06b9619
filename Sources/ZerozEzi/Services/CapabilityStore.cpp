#include "CapabilityStore.h"

#include "Services/SecretStore.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString apiKeyField = QStringLiteral("apiKey");

using Row = CapabilityStore::Row;

QString pickedAccount(CapabilityKind kind)
{
    return QStringLiteral("picked:") + CapabilityKinds::toString(kind);
}

QMap<QString, QString> texts(const std::optional<QJsonObject> &object)
{
    QMap<QString, QString> out;
    if (!object)
        return out;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (it->isString())
            out.insert(it.key(), it->toString());
    }
    return out;
}

QJsonObject toJson(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

std::optional<QJsonObject> readDoc(const QString &path)
{
    const Files::ReadResult read = Files::readAll(path, 4 * 1024 * 1024);
    return read.ok ? Json::parseObject(read.bytes) : std::nullopt;
}

bool hasApiKey(const QList<Row> &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const Row &row) { return row.contains(apiKeyField); });
}

}

CapabilityStore::Doc CapabilityStore::Doc::defaults()
{
    Doc doc;
    doc.selected = defaultSelected();
    return doc;
}

const QMap<QString, QString> &CapabilityStore::defaultSelected()
{
    static const QMap<QString, QString> map{
        {QStringLiteral("llm"), QStringLiteral("system:llm")},
        {QStringLiteral("asr"), QStringLiteral("local:apple-speech")},
        {QStringLiteral("tts"), QStringLiteral("local:avspeech")},
    };
    return map;
}

QString CapabilityStore::defaultFolder()
{
    return Places::serviceRoot(false);
}

QString CapabilityStore::itemIdForRow(const QString &rowId)
{
    return rowId.contains(u':') ? rowId : QStringLiteral("personal:") + rowId;
}

CapabilityStore::CapabilityStore(QString folder, SecretStore &secrets)
    : m_folder(std::move(folder))
    , m_secrets(secrets)
{
}

QString CapabilityStore::path() const
{
    return m_folder + u'/' + fileName;
}

// Every non-empty key of a named row into the secret store; true when all of them got there.
// With clearEmpty, an "apiKey" given empty clears the row's key, which would otherwise come
// back; an old file's empty member says nothing about the secret store and clears nothing.
QCoro::Task<bool> CapabilityStore::storeKeys(QList<Row> rows, bool clearEmpty) const
{
    bool stored = true;
    for (const Row &row : rows) {
        const QString id = row.value(QStringLiteral("id"));
        if (id.isEmpty() || !row.contains(apiKeyField))
            continue;
        const QString key = row.value(apiKeyField);
        if (key.isEmpty()) {
            if (clearEmpty)
                (void)co_await deleteSecret(itemIdForRow(id));
            continue;
        }
        const bool saved = co_await saveSecret(itemIdForRow(id), key);
        stored = stored && saved;
    }
    co_return stored;
}

// The document without any "apiKey", compact, atomically, 0600.
std::optional<CapabilityStore::WriteError> CapabilityStore::writeFile(const Doc &doc) const
{
    QJsonArray rows;
    for (Row row : doc.personal) {
        row.remove(apiKeyField);
        rows.append(toJson(row));
    }
    QJsonObject root;
    root.insert(QStringLiteral("schema"), doc.schema);
    root.insert(QStringLiteral("selected"), toJson(doc.selected));
    root.insert(QStringLiteral("system"), toJson(doc.system));
    root.insert(QStringLiteral("personal"), rows);
    root.insert(QStringLiteral("personalSyncedAt"), doc.personalSyncedAt);
    const QString target = path();
    // A file that reads as defaults is no default file: kept beside, never written over.
    if (QFileInfo::exists(target) && !readDoc(target))
        (void)Files::keepAside(target, QDateTime::currentDateTime());
    if (!Files::writeAtomically(target, Json::write(root), Files::Privacy::Private))
        return WriteError{Error::FileNotWritten, QStringLiteral("cannot write ") + target};
    return std::nullopt;
}

QCoro::Task<CapabilityStore::Doc> CapabilityStore::load() const
{
    const auto root = readDoc(path());
    if (!root)
        co_return Doc::defaults();

    Doc doc;
    doc.schema = Json::integer(*root, QStringLiteral("schema")).value_or(schema);
    if (doc.schema == 0)
        doc.schema = schema;
    doc.selected = texts(Json::object(*root, QStringLiteral("selected")));
    if (doc.selected.isEmpty())
        doc.selected = defaultSelected();
    doc.system = texts(Json::object(*root, QStringLiteral("system")));
    for (const QJsonValue &row : Json::array(*root, QStringLiteral("personal")).value_or(QJsonArray())) {
        if (row.isObject())
            doc.personal.append(texts(row.toObject()));
    }
    doc.personalSyncedAt = Json::string(*root, QStringLiteral("personalSyncedAt")).value_or(QString());

    // A file from an older release may still hold keys in the clear: move them into the
    // secret store, and drop them from the file only once every one of them is stored there.
    // (No co_await inside && here: GCC 12 then evaluates the right side regardless.)
    if (hasApiKey(doc.personal)) {
        const bool moved = co_await storeKeys(doc.personal, false);
        if (moved && !writeFile(doc)) {
            for (Row &row : doc.personal)
                row.remove(apiKeyField);
        }
    }
    co_return doc;
}

QCoro::Task<std::optional<CapabilityStore::WriteError>> CapabilityStore::save(Doc doc) const
{
    // A key that found no place in the secret store would be lost with the row's next write:
    // the file stays as it was, and the caller hears of it.
    const bool keysKept = co_await storeKeys(doc.personal, true);
    if (!keysKept)
        co_return WriteError{Error::SecretNotKept, QStringLiteral("a provider key was not kept: the keyring did not take it")};
    co_return writeFile(doc);
}

QCoro::Task<QString> CapabilityStore::getSelected(CapabilityKind kind) const
{
    const QString raw = CapabilityKinds::toString(kind);
    const Doc doc = co_await load();
    if (const auto it = doc.selected.constFind(raw); it != doc.selected.constEnd())
        co_return *it;
    co_return defaultSelected().value(raw);
}

QCoro::Task<std::optional<CapabilityStore::WriteError>> CapabilityStore::setSelected(CapabilityKind kind, QString itemId) const
{
    Doc doc = co_await load();
    doc.selected.insert(CapabilityKinds::toString(kind), itemId);
    co_return co_await save(std::move(doc));
}

QCoro::Task<bool> CapabilityStore::isPicked(CapabilityKind kind) const
{
    co_return co_await loadSecret(pickedAccount(kind)) == QStringLiteral("1");
}

QCoro::Task<std::optional<CapabilityStore::WriteError>> CapabilityStore::setPicked(CapabilityKind kind, bool picked) const
{
    bool kept = false;
    if (picked)
        kept = co_await saveSecret(pickedAccount(kind), QStringLiteral("1"));
    else
        kept = co_await deleteSecret(pickedAccount(kind));
    if (!kept)
        co_return WriteError{Error::SecretNotKept, QStringLiteral("the pick was not kept: the keyring did not take it")};
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CapabilityStore::loadSecret(QString account) const
{
    co_return co_await m_secrets.read(secretService, account);
}

QCoro::Task<bool> CapabilityStore::saveSecret(QString account, QString secret) const
{
    co_return co_await m_secrets.write(secretService, account, secret);
}

QCoro::Task<bool> CapabilityStore::deleteSecret(QString account) const
{
    co_return co_await m_secrets.remove(secretService, account);
}
