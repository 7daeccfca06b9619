#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

// The study record of one desk: event objects in memory, written whole as R/"events.json"
// ({"events": [...]}), and a folder R/"pages" of page photos named <id>.jpg. Holds pupil data:
// the folders are 0700 and the files 0600. Thread-safe; callers that hold a lock of their own
// take it before this store's.
class StudyProcessLogStore {
public:
    explicit StudyProcessLogStore(const QString &root);

    // Stores the event, giving it a new 32-digit id when it has no "id" (an existing one stays,
    // whatever its type); returns it as stored. Writes no file.
    QJsonObject add(QJsonObject event);
    // Sets "text" of the first event whose "id" is this string; no match changes nothing.
    void updateText(const QString &id, const QString &text);
    // Writes the whole document (through events.json.tmp); failures leave the old file.
    void flush();
    // Public projections of every event, in stored order.
    [[nodiscard]] QList<QJsonObject> snapshot() const;
    [[nodiscard]] int storedEventCount() const;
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

private:
    void load();

    QString m_root;
    QString m_pagesDir;
    QString m_eventsPath;
    mutable std::mutex m_lock;
    QList<QJsonObject> m_events;
};
