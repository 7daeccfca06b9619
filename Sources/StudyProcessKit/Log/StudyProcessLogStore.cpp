#include "StudyProcessLogStore.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cstdio>

namespace {

// A photo is a few hundred kilobytes; anything far larger is not ours.
constexpr qint64 photoCap = 32 * 1024 * 1024;

}

StudyProcessLogStore::StudyProcessLogStore(const QString &root)
    : m_root(root)
    , m_pagesDir(root + QStringLiteral("/pages"))
    , m_eventsPath(root + QStringLiteral("/events.json"))
{
    // Failures show later as photos that cannot be written.
    (void)Files::makePrivateFolder(m_root);
    (void)Files::makePrivateFolder(m_pagesDir);
    load();
}

const QStringList &StudyProcessLogStore::publicKeys()
{
    static const QStringList keys{
        QStringLiteral("id"),       QStringLiteral("kind"),    QStringLiteral("t"),
        QStringLiteral("t_end"),    QStringLiteral("duration"), QStringLiteral("text"),
        QStringLiteral("hash"),     QStringLiteral("image_id"), QStringLiteral("qa_kind"),
        QStringLiteral("bucket"),   QStringLiteral("pending"), QStringLiteral("live"),
    };
    return keys;
}

QJsonObject StudyProcessLogStore::publicEvent(const QJsonObject &event)
{
    QJsonObject out;
    for (const QString &key : publicKeys()) {
        const auto it = event.constFind(key);
        if (it != event.constEnd())
            out.insert(key, it.value());
    }
    return out;
}

bool StudyProcessLogStore::isHexID(const QString &id)
{
    // \z rather than $, which also matches before a final line feed.
    static const QRegularExpression hex = Regex::compiled(QStringLiteral("^[a-f0-9]{16,64}\\z"));
    return hex.match(id).hasMatch();
}

QString StudyProcessLogStore::newID()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

QString StudyProcessLogStore::pagePath(const QString &imageID) const
{
    if (!isHexID(imageID))
        return {};
    return m_pagesDir + u'/' + imageID + QStringLiteral(".jpg");
}

QJsonObject StudyProcessLogStore::add(QJsonObject event)
{
    if (!event.contains(QStringLiteral("id")))
        event.insert(QStringLiteral("id"), newID());
    std::lock_guard guard(m_lock);
    m_events.append(event);
    return event;
}

void StudyProcessLogStore::updateText(const QString &id, const QString &text)
{
    std::lock_guard guard(m_lock);
    for (QJsonObject &event : m_events) {
        const QJsonValue v = event.value(QStringLiteral("id"));
        if (v.isString() && v.toString() == id) {
            event.insert(QStringLiteral("text"), text);
            return;
        }
    }
}

void StudyProcessLogStore::flush()
{
    QJsonArray events;
    {
        std::lock_guard guard(m_lock);
        for (const QJsonObject &event : m_events)
            events.append(event);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson(QJsonDocument::Indented);
    const QString temp = m_eventsPath + QStringLiteral(".tmp");
    if (!Files::writeAtomically(temp, bytes, Files::Privacy::Private))
        return;
    // rename() replaces the old document in one step, so no moment passes without one.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_eventsPath).constData()) != 0)
        QFile::remove(temp);
}

QList<QJsonObject> StudyProcessLogStore::snapshot() const
{
    std::lock_guard guard(m_lock);
    QList<QJsonObject> out;
    out.reserve(m_events.size());
    for (const QJsonObject &event : m_events)
        out.append(publicEvent(event));
    return out;
}

int StudyProcessLogStore::storedEventCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_events.size());
}

std::optional<QByteArray> StudyProcessLogStore::jpeg(const QString &imageID) const
{
    const QString path = pagePath(imageID);
    if (path.isEmpty())
        return std::nullopt;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString pages = QFileInfo(m_pagesDir).canonicalFilePath();
    if (resolved.isEmpty() || pages.isEmpty() || QFileInfo(resolved).absolutePath() != pages)
        return std::nullopt;
    // The resolved path holds no link; only the user can change the 0700 folder under it.
    const auto read = Files::readAll(resolved, photoCap);
    if (!read.ok)
        return std::nullopt;
    return read.bytes;
}

bool StudyProcessLogStore::putJPEG(const QByteArray &jpeg, const QString &imageID)
{
    const QString path = pagePath(imageID);
    if (path.isEmpty() || jpeg.isEmpty())
        return false;
    return Files::writeAtomically(path, jpeg, Files::Privacy::Private);
}

void StudyProcessLogStore::load()
{
    const auto read = Files::readAll(m_eventsPath);
    if (!read.ok)
        return;
    const auto doc = Json::parseObject(read.bytes);
    if (!doc)
        return;
    const auto array = Json::array(*doc, QStringLiteral("events"));
    if (!array)
        return;
    QList<QJsonObject> events;
    for (const QJsonValue &v : *array) {
        if (!v.isObject())
            return;
        events.append(v.toObject());
    }
    std::lock_guard guard(m_lock);
    m_events = events;
}
