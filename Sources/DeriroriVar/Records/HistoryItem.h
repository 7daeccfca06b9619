#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One saved conversation, and "history.json" in the data root: a JSON array of them, newest
// first, at most 40.
struct HistoryItem {
    inline static const QString fileName = QStringLiteral("history.json");
    static constexpr qsizetype maxKept = 40;

    QUuid id;
    QString title;
    QString body;
    QDateTime at;

    bool operator==(const HistoryItem &) const = default;

    // {"at": seconds since 2001-01-01 UTC, "body", "id": upper-case 8-4-4-4-12, "title"}.
    [[nodiscard]] QJsonObject toJson() const;
    // All four keys with their types ("id" a hyphenated UUID in either case), else nullopt.
    [[nodiscard]] static std::optional<HistoryItem> fromJson(const QJsonObject &object);

    // Defined below: its comparison needs the whole HistoryItem.
    struct Loaded;
    // Item by item: a bad item drops only itself; of a torn file the whole items before the
    // tear survive. No file gives an empty history.
    [[nodiscard]] static Loaded loadAll(const QString &root, const QDateTime &now);
    // The first 40, atomically, 0600 in a 0700 folder.
    [[nodiscard]] static bool saveAll(const QString &root, const QList<HistoryItem> &items);
};

struct HistoryItem::Loaded {
    QList<HistoryItem> items;
    // Part of the file could not be used (a torn end or bad items); the file as it was is
    // kept aside under this name and the items that survived written in its place.
    std::optional<QString> keptAside;
    bool operator==(const Loaded &) const = default;
};
