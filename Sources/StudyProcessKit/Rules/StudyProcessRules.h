#pragma once
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

// The pure rules behind the study page: public talks, paging, the phone's address, ten-minute
// buckets of hand activity and the Chinese duration and day texts. Days and slots follow the
// given time zone.
namespace StudyProcessRules {
inline constexpr int pageSize = 20;
inline constexpr int maxTalks = 40;
inline constexpr int maxText = 4000;

// Ten minutes of desk activity holding at least one "hands" event.
struct Bucket {
    QString id; // "b" + start
    qint64 start = 0;
    qint64 end = 0; // start + 600
    QList<QJsonObject> events;
    bool operator==(const Bucket &) const = default;
};

[[nodiscard]] QList<QJsonObject> publicTalks(const QList<QJsonObject> &records);
// {"page", "pages", "total", "events"}; no page (or one past the end) gives the last page,
// one below 1 gives page 1. size must be positive.
[[nodiscard]] QJsonObject paginate(const QList<QJsonObject> &events, std::optional<qint64> page, int size);
// The first address line a phone on the network can open, without its query; "" when none.
[[nodiscard]] QString phoneURL(const QString &addresses);
[[nodiscard]] qint64 tenMinuteStart(double t, const QTimeZone &zone);
// Runs of back-to-back buckets, in time order.
[[nodiscard]] QList<QList<Bucket>> handsBuckets(const QList<QJsonObject> &events, const QTimeZone &zone);
// 29 -> "不到 1 分钟", 3570 -> "1 小时", 3900 -> "1 小时 5 分钟".
[[nodiscard]] QString formatDuration(double seconds);
// Keys of secondsByPart: "morning", "noon", "afternoon", "evening".
[[nodiscard]] QString formatStudyLine(const QString &dayKey, const QHash<QString, double> &secondsByPart, bool today);
[[nodiscard]] bool isIdle(bool solving, bool listening, bool speaking, bool recentStreaming);
[[nodiscard]] bool isDeskMaster(bool phoneMaster);
// Halves to the even neighbour: 2.5 -> 2, 3.5 -> 4, -0.5 -> 0.
[[nodiscard]] qint64 roundHalfEven(double value);
// A JSON value's text form: a string as it is, a number in plain digits, "" when missing.
[[nodiscard]] QString textForm(const QJsonValue &value);
}
