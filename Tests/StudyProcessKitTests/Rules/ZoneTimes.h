#pragma once
#include <QDateTime>
#include <QTimeZone>

// The zone most pupils study in.
inline const QTimeZone utc8(8 * 3600);

// Seconds since 1970 of a wall-clock time "yyyy-MM-ddTHH:mm:ss" in a zone.
inline double at(const char *local, const QTimeZone &zone = utc8)
{
    const QString text = QString::fromLatin1(local);
    return double(QDateTime(QDate::fromString(text.left(10), Qt::ISODate), QTime::fromString(text.mid(11), Qt::ISODate), zone)
                      .toSecsSinceEpoch());
}
