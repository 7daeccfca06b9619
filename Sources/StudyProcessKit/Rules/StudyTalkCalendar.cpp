/*
 * Sorts talks and events into calendar days of a given time zone. Timestamps in seconds become
 * local dates, and dates become text keys, so two moments fall on the same day when their keys are
 * equal. The day filter and the dot test both rest on those keys, while the week start is worked
 * out on dates and turned back into seconds.
 */
#include "StudyTalkCalendar.h"

#include <QDateTime>

#include <cmath>

namespace {

QDateTime at(double timestamp, const QTimeZone &zone)
{
    // Rounds down before the epoch too: -0.0005 s becomes -1 ms, not 0, and so stays on the
    // earlier day.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(timestamp * 1000.0)), zone);
}

}

namespace StudyTalkCalendar {

double number(const QJsonObject &record, const QString &key)
{
    const QJsonValue v = record.value(key);
    return v.isDouble() ? v.toDouble() : 0.0;
}

QString dayKey(double timestamp, const QTimeZone &zone)
{
    const QDate date = at(timestamp, zone).date();
    // The zero padding matters because keys are compared as strings; an invalid date gives
    // "0000-00-00".
    return QString::asprintf("%04d-%02d-%02d", date.isValid() ? date.year() : 0,
                             date.isValid() ? date.month() : 0, date.isValid() ? date.day() : 0);
}

QString talkDay(const QJsonObject &record, const QTimeZone &zone)
{
    const double updated = number(record, QStringLiteral("updated_at"));
    // A talk without a usable updated_at is filed under its start; with neither, it lands on the
    // day of timestamp 0.
    return dayKey(updated != 0 ? updated : number(record, QStringLiteral("started_at")), zone);
}

QList<QJsonObject> talks(const QString &day, const QList<QJsonObject> &records, const QTimeZone &zone)
{
    QList<QJsonObject> out;
    for (const QJsonObject &record : records) {
        if (talkDay(record, zone) == day)
            out << record;
    }
    return out;
}

bool dayHasDot(bool talksTab, const QString &day, const QList<QJsonObject> &talkRecords,
               const QList<QJsonObject> &events, const QTimeZone &zone)
{
    if (talksTab)
        return !talks(day, talkRecords, zone).isEmpty();
    for (const QJsonObject &event : events) {
        if (event.value(QStringLiteral("kind")).toString() == QLatin1String("hands")
            && dayKey(number(event, QStringLiteral("t")), zone) == day)
            return true;
    }
    return false;
}

double monday(double timestamp, const QTimeZone &zone)
{
    const QDate date = at(timestamp, zone).date();
    // The week start below goes back dayOfWeek - 1 days: 3 from a Thursday, 0 from a Monday.
    // Stepping by dates, not by 86400 seconds, stays right in weeks with a clock change.
    const QDateTime dayStart = date.startOfDay(zone);
    // dayOfWeek is 1 for Monday through 7 for Sunday.
    const QDateTime start = date.addDays(-(date.dayOfWeek() - 1)).startOfDay(zone);
    if (!start.isValid())
        return double(dayStart.toMSecsSinceEpoch()) / 1000.0;
    return double(start.toMSecsSinceEpoch()) / 1000.0;
}

}
