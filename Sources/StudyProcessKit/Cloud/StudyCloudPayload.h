#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One cloud upload of the study record: cut to size, encoded as multipart/form-data (an
// "events" JSON part, then one "images" part per photo), and the service's reply read.
namespace StudyCloudPayload {
inline constexpr int maxText = 4000;              // characters of one "text"
inline constexpr int defaultMaxEvents = 200;      // the newest events
inline constexpr qint64 defaultMaxImageBytes = 350000;  // all images after the first kept one
inline constexpr qint64 maxSingleImageBytes = 1000000;  // the largest first kept image

using File = QPair<QString, QByteArray>; // image id, JPEG bytes
struct Compacted {
    QList<QJsonObject> events;
    QList<File> files;
    bool operator==(const Compacted &) const = default;
};
struct Body {
    QByteArray data;
    QString contentType; // "multipart/form-data; boundary=----rodaza<32 hex>"
};
struct Reply {
    bool ok = false;
    QString url; // the snapshot page, when ok
    bool operator==(const Reply &) const = default;
};

// The newest maxEvents events (all when maxEvents <= 0), and from the newest file backwards
// (files without a store id or bytes skipped)
// the images that fit the budget; both oldest first.
[[nodiscard]] Compacted compact(const QList<QJsonObject> &events, const QList<File> &files,
                                int maxEvents = defaultMaxEvents, qint64 maxImageBytes = defaultMaxImageBytes);
// Every string "text" cut to 4000 characters.
[[nodiscard]] QList<QJsonObject> trim(const QList<QJsonObject> &events);
// A fresh boundary for every body.
[[nodiscard]] Body body(const QList<QJsonObject> &events, const QList<File> &files);
// Status 200 and {"ok": true, "path": "/v1/study-process/<32 hex>"} with a base that begins
// with "http://" or "https://".
[[nodiscard]] Reply interpret(const QString &base, int status, const QByteArray &data);
}
