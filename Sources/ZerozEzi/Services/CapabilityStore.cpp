#include "CapabilityStore.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QJsonArray>
#include <QJsonObject>

#include <mutex>

namespace CapabilityStore {

namespace {

const QString apiKeyField = QStringLiteral("apiKey");

struct Overrides {
    std::mutex mutex;
    std::optional<QString> home;
};

Overrides &overrides()
{
    static Overrides o;
    return o;
}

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

bool hasApiKey(const QList<Row> &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const Row &row) { return row.contains(apiKeyField); });
}

// Every non-empty key of a named row into the keyring; true when all of them got there.
bool storeKeys(const QList<Row> &rows)
{
    bool stored = true;
    for (const Row &row : rows) {
        const QString key = row.value(apiKeyField);
        const QString id = row.value(QStringLiteral("id"));
        if (!key.isEmpty() && !id.isEmpty())
            stored = saveSecret(itemIdForRow(id), key) && stored;
    }
    return stored;
}

// The document without any "apiKey", compact, atomically, 0600.
std::optional<WriteError> writeFile(const Doc &doc)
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
    if (!Files::writeAtomically(target, Json::write(root), Files::Privacy::Private))
        return WriteError{QStringLiteral("cannot write ") + target};
    return std::nullopt;
}
}

Doc Doc::defaults()
{
    Doc doc;
    doc.selected = defaultSelected();
    return doc;
}

const QMap<QString, QString> &defaultSelected()
{
    static const QMap<QString, QString> map{
        {QStringLiteral("llm"), QStringLiteral("system:llm")},
        {QStringLiteral("asr"), QStringLiteral("local:apple-speech")},
        {QStringLiteral("tts"), QStringLiteral("local:avspeech")},
    };
    return map;
}

void setHomeOverride(const std::optional<QString> &folder)
{
    std::lock_guard guard(overrides().mutex);
    overrides().home = folder;
}

QString homeURL()
{
    {
        std::lock_guard guard(overrides().mutex);
        if (overrides().home)
            return *overrides().home;
    }
    return Places::serviceRoot(false);
}

QString path()
{
    return homeURL() + u'/' + fileName;
}

Doc load()
{
    const Files::ReadResult read = Files::readAll(path(), 4 * 1024 * 1024);
    const auto root = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    if (!root)
        return Doc::defaults();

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
    // keyring, and drop them from the file only once every one of them is stored there.
    if (hasApiKey(doc.personal) && storeKeys(doc.personal) && !writeFile(doc)) {
        for (Row &row : doc.personal)
            row.remove(apiKeyField);
    }
    return doc;
}

std::optional<WriteError> save(const Doc &doc)
{
    (void)storeKeys(doc.personal);
    return writeFile(doc);
}

QString getSelected(CapabilityKind kind)
{
    const QString raw = CapabilityKinds::toString(kind);
    const Doc doc = load();
    if (const auto it = doc.selected.constFind(raw); it != doc.selected.constEnd())
        return *it;
    return defaultSelected().value(raw);
}

std::optional<WriteError> setSelected(CapabilityKind kind, const QString &itemId)
{
    Doc doc = load();
    doc.selected.insert(CapabilityKinds::toString(kind), itemId);
    return save(doc);
}

bool isPicked(CapabilityKind kind)
{
    return loadSecret(pickedAccount(kind)) == QStringLiteral("1");
}

void setPicked(CapabilityKind kind, bool picked)
{
    if (picked)
        (void)saveSecret(pickedAccount(kind), QStringLiteral("1"));
    else
        deleteSecret(pickedAccount(kind));
}

QString itemIdForRow(const QString &rowId)
{
    return rowId.contains(u':') ? rowId : QStringLiteral("personal:") + rowId;
}

std::optional<QString> loadSecret(const QString &account)
{
    return Secrets::backend()->read(secretService, account);
}

bool saveSecret(const QString &account, const QString &secret)
{
    return Secrets::backend()->write(secretService, account, secret);
}

void deleteSecret(const QString &account)
{
    Secrets::backend()->remove(secretService, account);
}
}
