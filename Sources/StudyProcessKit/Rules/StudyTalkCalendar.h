#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

// Day rules of the study page's week calendar (study events and tutor talks), in the days of
// the given time zone. Weeks run Monday to Sunday.
namespace StudyTalkCalendar {
// A time in a record: a number as it is; anything else, or missing, 0.
[[nodiscard]] double number(const QJsonObject &record, const QString &key);
// "2025-03-07".
[[nodiscard]] QString dayKey(double timestamp, const QTimeZone &zone);
// The day of "updated_at", or of "started_at" when that reads 0.
[[nodiscard]] QString talkDay(const QJsonObject &record, const QTimeZone &zone);
[[nodiscard]] QList<QJsonObject> talks(const QString &day, const QList<QJsonObject> &records, const QTimeZone &zone);
// Talks tab: a talk on that day. Events tab: a "hands" event on that day.
[[nodiscard]] bool dayHasDot(bool talksTab, const QString &day, const QList<QJsonObject> &talks,
                             const QList<QJsonObject> &events, const QTimeZone &zone);
// Midnight starting the Monday of that week, seconds since 1970.
[[nodiscard]] double monday(double timestamp, const QTimeZone &zone);
}
