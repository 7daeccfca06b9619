#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// How much the record keeps and how soon a change reaches the disk.
struct StudyProcessLogOptions {
    // The newest events kept; older ones are dropped whole, oldest first.
    int maxEvents = 50000;
    // Changes that come within this time after a write was asked for go to disk together.
    int writeDelayMs = 1000;
};

// The study record of one desk: event objects in memory, written whole as R/"events.json"
// ({"events": [...]}), and a folder R/"pages" of page photos named <id>.jpg. Holds pupil data:
// the folders are 0700 and the files 0600. Thread-safe; callers that hold a lock of their own
// take it before this store's.
//
// The document is written only when the list changed since the last write, atomically, and
// either on the caller's thread (flush) or on the store's own writer thread (flushSoon), so a
// long record costs its ticking owner nothing while nothing happens. A damaged document is
// kept aside ("events.json.unreadable-<time>", 0600) and the events still readable in it are
// kept.
class StudyProcessLogStore {
public:
    using Options = StudyProcessLogOptions;

    explicit StudyProcessLogStore(const QString &root, Options options = {});
    ~StudyProcessLogStore(); // writes what is still owed
    StudyProcessLogStore(const StudyProcessLogStore &) = delete;
    StudyProcessLogStore &operator=(const StudyProcessLogStore &) = delete;

    // Stores the event, giving it a new 32-digit id when it has no "id" (an existing one stays,
    // whatever its type); returns it as stored. Writes no file.
    QJsonObject add(QJsonObject event);
    // Sets "text" of the first event whose "id" is this string; no match changes nothing.
    void updateText(const QString &id, const QString &text);
    // Writes the whole document now, on this thread, when it changed since the last write;
    // failures leave the old file and the change still owed.
    void flush();
    // The same on the store's writer thread, a moment later; returns at once. Nothing happens
    // while nothing changed.
    void flushSoon();
    // Waits until no write asked for by flushSoon is still to come; false when timeoutMs passed.
    bool waitForWrites(int timeoutMs = 10000);
    // A change is not on disk yet.
    [[nodiscard]] bool dirty() const;
    // Counts every change to the list (adds, texts, drops); grows for the life of the store.
    [[nodiscard]] quint64 changes() const;
    // Public projections of every event, in stored order.
    [[nodiscard]] QList<QJsonObject> snapshot() const;
    // The same, sorted stably by "t" (none counts as 0); kept in memory until the next change.
    [[nodiscard]] QList<QJsonObject> sortedSnapshot() const;
    [[nodiscard]] int storedEventCount() const;
    // Where a damaged document was kept aside at load; empty when none was.
    [[nodiscard]] QString keptAside() const { return m_keptAside; }
    // A page photo; nothing for a bad id, a photo outside the pages folder (also through a
    // link) or an unreadable one.
    [[nodiscard]] std::optional<QByteArray> jpeg(const QString &imageID) const;
    // Stores a page photo; false for a bad id, empty bytes or a failed write.
    bool putJPEG(const QByteArray &jpeg, const QString &imageID);

    [[nodiscard]] QString root() const { return m_root; }
    [[nodiscard]] QString pagesDir() const { return m_pagesDir; }
    [[nodiscard]] QString eventsPath() const { return m_eventsPath; }

    // "id", "kind", "t", "t_end", "duration", "text", "hash", "image_id", "qa_kind", "bucket",
    // "pending", "live".
    static const QStringList &publicKeys();
    [[nodiscard]] static QJsonObject publicEvent(const QJsonObject &event);
    // "^[a-f0-9]{16,64}$".
    [[nodiscard]] static bool isHexID(const QString &id);
    // A random UUID without hyphens, lower case: 32 hex digits.
    [[nodiscard]] static QString newID();
    // The photo path of an id, or empty for a bad id.
    [[nodiscard]] QString pagePath(const QString &imageID) const;
    // The event objects still whole in a damaged document: those of its "events" list (or of
    // a list at the top), each read on its own, in order.
    [[nodiscard]] static QList<QJsonObject> readableEvents(const QByteArray &document);

private:
    void load();
    void changed(); // callers hold m_lock
    void dropOldest(); // callers hold m_lock
    void writerLoop();

    const Options m_options;
    QString m_root;
    QString m_pagesDir;
    QString m_eventsPath;
    QString m_keptAside;

    mutable std::mutex m_lock; // the list and its marks
    QList<QJsonObject> m_events;
    quint64 m_changes = 0;
    quint64 m_written = 0; // m_changes as of the last write that landed
    mutable std::optional<QList<QJsonObject>> m_sorted;

    std::mutex m_writeLock; // one write at a time, whichever thread

    std::mutex m_writerLock; // the writer thread's fields
    std::condition_variable m_writerWake;
    bool m_writeWanted = false;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};
