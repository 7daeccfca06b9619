/*
 * Keeps a list of JSON events in memory and mirrors it to one file, with page photos stored beside
 * it as separate files. The constructor loads and, where needed, repairs the list before any other
 * call can reach it. Each change then goes through changed(), which raises a counter, and flush()
 * compares that counter with the one last written to decide whether the disk is behind. Three
 * mutexes split the work: one for the list, one that lets a single write run at a time, and one
 * for the writer thread's flags. Disk writes run without the list's lock, so adding and reading go
 * on meanwhile.
 */
#include "StudyProcessLogStore.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/Regex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// A photo is a few hundred kilobytes; anything far larger is not ours.
constexpr qint64 photoCap = 32 * 1024 * 1024;
// A full record is some 20 MB; the reader allows it room to spare.
constexpr qint64 documentCap = 64 * 1024 * 1024;

// A "t" that is missing or not a number, such as the string "5", sorts as 0 and so comes before
// events with a positive time.
double timeOf(const QJsonObject &event)
{
    const QJsonValue t = event.value(QStringLiteral("t"));
    return t.isDouble() ? t.toDouble() : 0;
}

}

StudyProcessLogStore::StudyProcessLogStore(const QString &root, Options options)
    : m_options(options)
    , m_root(root)
    , m_pagesDir(root + QStringLiteral("/pages"))
    , m_eventsPath(root + QStringLiteral("/events.json"))
{
    // Failures show later as photos that cannot be written.
    (void)Files::makePrivateFolder(m_root);
    (void)Files::makePrivateFolder(m_pagesDir);
    load();
}

StudyProcessLogStore::~StudyProcessLogStore()
{
    {
        // Setting the flag under the lock keeps the writer from checking it, missing the wake-up
        // and sleeping on while join waits.
        const std::lock_guard guard(m_writerLock);
        m_stopping = true;
    }
    m_writerWake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    // The writer leaves without writing once it sees the stop flag, so a change still inside its
    // delay reaches the disk here. After the join no writer thread can be using the members.
    flush();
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

// Copies only the listed keys that the event has. An absent key stays absent rather than becoming
// null, and any other key remains in the stored event and its file but is not handed out.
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

// The id becomes part of a file name, so it is checked first: "../events" holds characters outside
// a-f and 0-9 and gives an empty path, which jpeg() and putJPEG() take as a refusal.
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
    // Trimming follows the append, so the count never stays above the cap. In a full list one add
    // raises the change counter twice, which is harmless because the counter is only compared, not
    // read as a number of events.
    dropOldest();
    changed();
    return event;
}

void StudyProcessLogStore::updateText(const QString &id, const QString &text)
{
    std::lock_guard guard(m_lock);
    // Looping by non-const reference detaches the list from a copy that flush() may be writing
    // out, so that write keeps the old text and the new one stays owed.
    for (QJsonObject &event : m_events) {
        const QJsonValue v = event.value(QStringLiteral("id"));
        if (v.isString() && v.toString() == id) {
            event.insert(QStringLiteral("text"), text);
            changed();
            return;
        }
    }
}

// Every edit of the list must end here under the same lock. Without the count the edit would not
// be written, and without the reset sortedSnapshot() would go on returning the old list.
void StudyProcessLogStore::changed()
{
    ++m_changes;
    m_sorted.reset();
}

void StudyProcessLogStore::dropOldest()
{
    // Oldest means first in stored order, not smallest "t". With a cap of 3 and 5 events, over is
    // 2 and the first two go; a negative cap counts as 0 and empties the list.
    const qsizetype over = m_events.size() - std::max(m_options.maxEvents, 0);
    if (over <= 0)
        return;
    m_events.remove(0, over);
    changed();
}

bool StudyProcessLogStore::dirty() const
{
    std::lock_guard guard(m_lock);
    return m_changes != m_written;
}

quint64 StudyProcessLogStore::changes() const
{
    std::lock_guard guard(m_lock);
    return m_changes;
}

void StudyProcessLogStore::flush()
{
    // One write at a time: a later one always carries the later list.
    const std::lock_guard writing(m_writeLock);
    QList<QJsonObject> copy;
    quint64 version = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_changes == m_written)
            return;
        copy = m_events; // shared, not copied, until the list next changes
        // The counter is taken together with the copy. If it is 7 here and an add makes it 8
        // during the write, m_written becomes 7 and the store is still dirty.
        version = m_changes;
    }
    QJsonArray events;
    for (const QJsonObject &event : copy)
        events.append(event);
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("events"), events}}).toJson(QJsonDocument::Indented);
    if (!Files::writeAtomically(m_eventsPath, bytes, Files::Privacy::Private))
        return;
    std::lock_guard guard(m_lock);
    m_written = std::max(m_written, version);
}

void StudyProcessLogStore::flushSoon()
{
    if (!dirty())
        return;
    {
        const std::lock_guard guard(m_writerLock);
        // A request that is still waiting covers this change too, since the writer copies the list
        // only after it has cleared the flag.
        if (m_stopping || m_writeWanted)
            return;
        m_writeWanted = true;
        // The thread starts with the first request, so a store that is never asked for a delayed
        // write has none.
        if (!m_writer.joinable())
            m_writer = std::thread([this] { writerLoop(); });
    }
    // waitForWrites() sleeps on the same condition, so waking just one thread could wake a waiter
    // and leave the writer asleep.
    m_writerWake.notify_all();
}

// True means that no request is pending or running, not that the data landed: a failed write
// clears both flags as well, and dirty() then still tells of it.
bool StudyProcessLogStore::waitForWrites(int timeoutMs)
{
    std::unique_lock lock(m_writerLock);
    return m_writerWake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !m_writeWanted && !m_writing; });
}

void StudyProcessLogStore::writerLoop()
{
    std::unique_lock lock(m_writerLock);
    for (;;) {
        m_writerWake.wait(lock, [this] { return m_stopping || m_writeWanted; });
        if (m_stopping)
            return; // the destructor writes what is owed
        // Changes close behind each other land in one write.
        m_writerWake.wait_for(lock, std::chrono::milliseconds(m_options.writeDelayMs), [this] { return m_stopping; });
        if (m_stopping)
            return;
        // Cleared before the write, so that a change arriving during it can ask for another round.
        // m_writing takes over in the same locked step, leaving no gap in which waitForWrites()
        // would see nothing to wait for.
        m_writeWanted = false;
        m_writing = true;
        lock.unlock();
        flush();
        lock.lock();
        m_writing = false;
        m_writerWake.notify_all();
    }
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

QList<QJsonObject> StudyProcessLogStore::sortedSnapshot() const
{
    std::lock_guard guard(m_lock);
    // Sorts only on the first call after a change; calls until the next one return the kept list.
    // Events with equal times stay in stored order.
    if (!m_sorted) {
        QList<QJsonObject> list;
        list.reserve(m_events.size());
        for (const QJsonObject &event : m_events)
            list.append(publicEvent(event));
        std::stable_sort(list.begin(), list.end(),
                         [](const QJsonObject &a, const QJsonObject &b) { return timeOf(a) < timeOf(b); });
        m_sorted = std::move(list);
    }
    return *m_sorted;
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
    // The canonical path is empty for a file that does not exist, so a missing photo ends in the
    // check below.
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

// Walks the bytes once, tracking only strings and nesting depth, so it needs no valid document
// around the events. In {"events":[{"t":1},{"t" the list opens at depth 2, the first object closes
// back to depth 2 and is parsed, and the unfinished second one is never closed and so left out.
QList<QJsonObject> StudyProcessLogStore::readableEvents(const QByteArray &document)
{
    QList<QJsonObject> out;
    int depth = 0;
    int listDepth = -1; // the depth inside the events list, once it opened
    bool topIsObject = false;
    bool inString = false;
    bool escaped = false;
    qsizetype stringStart = -1;
    QByteArray lastKey; // the last text seen at the top object's own level
    qsizetype elementStart = -1;
    for (qsizetype i = 0; i < document.size(); ++i) {
        const char c = document.at(i);
        // Brackets inside a string must not count: in "text":"}" the brace would otherwise end the
        // element early. An escaped quote does not end the string either.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                if (depth == 1 && topIsObject && listDepth < 0)
                    lastKey = document.mid(stringStart + 1, i - stringStart - 1);
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            stringStart = i;
            break;
        case '{':
            if (depth == 0)
                topIsObject = true;
            if (depth == listDepth)
                elementStart = i;
            ++depth;
            break;
        case '[':
            if (listDepth < 0 && (depth == 0 || (depth == 1 && topIsObject && lastKey == "events")))
                listDepth = depth + 1;
            ++depth;
            break;
        case '}':
        case ']':
            --depth;
            // The list's own closing bracket brings the depth below listDepth, so whatever follows
            // it is ignored.
            if (depth < 0 || (listDepth >= 0 && depth < listDepth))
                return out;
            if (c == '}' && depth == listDepth && elementStart >= 0) {
                // Each element on its own: damage in one costs only that one.
                QJsonParseError error{};
                const QJsonDocument element = QJsonDocument::fromJson(document.mid(elementStart, i + 1 - elementStart), &error);
                if (error.error == QJsonParseError::NoError && element.isObject())
                    out.append(element.object());
                elementStart = -1;
            }
            break;
        default:
            break;
        }
    }
    return out;
}

void StudyProcessLogStore::load()
{
    // What writes cut short by a crash left here, and the previous writer's finished copy
    // that never made its second step.
    (void)Files::sweepLeftovers(m_root);
    (void)Files::sweepLeftovers(m_pagesDir);
    const QString oldTemp = m_eventsPath + QStringLiteral(".tmp");
    if (const QFileInfo info(oldTemp); info.isFile() && !info.isSymLink()) {
        if (!QFileInfo::exists(m_eventsPath))
            (void)QFile::rename(oldTemp, m_eventsPath);
        else
            (void)QFile::remove(oldTemp);
    }
    // Without a document the list stays empty and unchanged, so no file is written until the first
    // event. A link whose target is missing does not count as absent and goes on to the read.
    if (!QFileInfo(m_eventsPath).exists() && !QFileInfo(m_eventsPath).isSymLink())
        return;

    const auto read = Files::readAll(m_eventsPath, documentCap);
    QList<QJsonObject> events;
    // Stays false after a failed read, a document without a usable list, or a list with an entry
    // that is not an object; each leads to the repair below.
    bool whole = false;
    if (read.ok) {
        const auto doc = Json::parseObject(read.bytes);
        const auto array = doc ? Json::array(*doc, QStringLiteral("events")) : std::nullopt;
        if (array) {
            whole = true;
            for (const QJsonValue &v : *array) {
                if (v.isObject())
                    events.append(v.toObject());
                else
                    whole = false;
            }
        } else {
            events = readableEvents(read.bytes);
        }
    }
    {
        std::lock_guard guard(m_lock);
        m_events = events;
        dropOldest();
        // The list now matches the file, so nothing is owed unless dropOldest() has just trimmed
        // it and counted that as a change.
        if (whole)
            return;
        changed();
    }
    // The damaged document stays as it was, and what could be read of it is written anew.
    const auto kept = Files::keepAside(m_eventsPath, QDateTime::currentDateTime());
    if (!kept)
        return;
    m_keptAside = *kept;
    LiveProof::appendLocked(QStringLiteral("status records unreadable kept=%1\n").arg(QFileInfo(*kept).fileName()));
    // Runs after the block above has released m_lock, which flush() takes itself and which cannot
    // be locked twice by one thread.
    flush();
}
