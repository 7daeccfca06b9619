/*
 * Stateless functions that turn talk and event records into JSON for output, time buckets and
 * Chinese phrases. Bucketing takes its slot starts from tenMinuteStart and breaks ties through
 * textForm; the day sentence is put together from formatDuration. The input lists are left
 * unchanged. JSON fields that are missing or of the wrong type become 0, an empty string or an
 * empty list instead of an error.
 */
#include "StudyProcessRules.h"

#include "Support/Text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Events without a numeric "t" count as time 0 and so share the slot that holds the epoch.
double timeOf(const QJsonObject &event)
{
    const QJsonValue t = event.value(QStringLiteral("t"));
    return t.isDouble() ? t.toDouble() : 0.0;
}

struct DayPart {
    const char *key;
    const char *name;
};
// This order is the order of the parts in the day sentence.
const DayPart dayParts[] = {
    {"morning", "上午"}, {"noon", "中午"}, {"afternoon", "下午"}, {"evening", "晚上"},
};

} // namespace

namespace StudyProcessRules {

QList<QJsonObject> publicTalks(const QList<QJsonObject> &records)
{
    QList<QJsonObject> out;
    // Takes the records from the front as they come, so the caller must put the ones to keep
    // first.
    for (const QJsonObject &record : records.mid(0, maxTalks)) {
        QJsonArray messages;
        for (const QJsonValue &m : record.value(QStringLiteral("messages")).toArray()) {
            const QJsonObject message = m.toObject();
            const QString text = Text::trimmed(message.value(QStringLiteral("text")).toString());
            if (text.isEmpty())
                continue;
            // Any role but "user" goes out as "assistant", so the output holds just these two
            // values.
            const bool user = message.value(QStringLiteral("role")).toString() == QLatin1String("user");
            messages.append(QJsonObject{
                {QStringLiteral("role"), user ? QStringLiteral("user") : QStringLiteral("assistant")},
                {QStringLiteral("text"), Text::graphemePrefix(text, maxText)},
            });
        }
        // Newlines turn into spaces before the trim, so a title of blank lines ends up empty and
        // gets the default.
        QString title = Text::trimmed(record.value(QStringLiteral("title")).toString().replace(u'\n', u' '));
        if (title.isEmpty())
            title = S("问答");
        const QJsonValue started = record.value(QStringLiteral("started_at"));
        const QJsonValue updated = record.value(QStringLiteral("updated_at"));
        // The count covers the messages kept above, so it can be lower than the record's own
        // number. A talk with no text left is still listed, with 0.
        out << QJsonObject{
            {QStringLiteral("id"), record.value(QStringLiteral("id")).toString()},
            {QStringLiteral("title"), Text::graphemePrefix(title, 80)},
            {QStringLiteral("started_at"), started.isDouble() ? started.toDouble() : 0.0},
            {QStringLiteral("updated_at"), updated.isDouble() ? updated.toDouble() : 0.0},
            {QStringLiteral("count"), int(messages.size())},
            {QStringLiteral("messages"), messages},
        };
    }
    return out;
}

QJsonObject paginate(const QList<QJsonObject> &events, std::optional<qint64> page, int size)
{
    const qint64 total = events.size();
    // Keeps the divisor below from being zero or negative.
    const qint64 step = std::max(size, 1);
    // Rounds up: 41 events at 20 a page give (41 + 19) / 20 = 3 pages. No events still make one
    // empty page.
    const qint64 pages = total == 0 ? 1 : std::max<qint64>(1, (total + step - 1) / step);
    const qint64 chosen = !page || *page > pages ? pages : std::max<qint64>(*page, 1);
    // Page 3 of 41 events at 20 a page runs from 40 up to min(60, 41) = 41, so it holds one event.
    const qint64 from = (chosen - 1) * step;
    const qint64 to = std::min(chosen * step, total);
    QJsonArray list;
    for (qint64 i = from; i < to; ++i)
        list.append(events.at(i));
    return {
        {QStringLiteral("page"), chosen},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("total"), total},
        {QStringLiteral("events"), list},
    };
}

QString phoneURL(const QString &addresses)
{
    for (const QString &raw : addresses.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        const QString line = Text::trimmed(raw);
        if (line.isEmpty())
            continue;
        const QUrl url(line, QUrl::StrictMode);
        const QString host = url.host().toLower();
        if (!url.isValid() || host.isEmpty())
            continue;
        // Loopback addresses would lead the phone to itself. host() gives an IPv6 address without
        // its brackets, hence the plain "::1".
        if (host.startsWith(QLatin1String("127.")) || host == QLatin1String("localhost") || host == QLatin1String("::1"))
            continue;
        const qsizetype query = line.indexOf(u'?');
        return query < 0 ? line : line.left(query);
    }
    return {};
}

qint64 tenMinuteStart(double t, const QTimeZone &zone)
{
    const qint64 whole = qint64(t);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(t * 1000.0)), zone);
    const QTime time = local.time();
    // Minute 47 gives 47 / 10 * 10 = 40, and the seconds drop to 0. Cutting the local clock time,
    // not the epoch seconds, keeps slots on round clock minutes in zones whose offset isn't a
    // multiple of ten minutes.
    const QDateTime slot(local.date(), QTime(time.hour(), time.minute() / 10 * 10), zone);
    if (!slot.isValid())
        return whole;
    return slot.toSecsSinceEpoch();
}

QList<QList<Bucket>> handsBuckets(const QList<QJsonObject> &events, const QTimeZone &zone)
{
    // QMap iterates in ascending key order, and the joining of runs below relies on that.
    QMap<qint64, QList<QJsonObject>> slots;
    for (const QJsonObject &event : events)
        slots[tenMinuteStart(timeOf(event), zone)] << event;
    QList<QList<Bucket>> runs;
    for (auto it = slots.cbegin(); it != slots.cend(); ++it) {
        const QList<QJsonObject> &all = it.value();
        const bool hands = std::any_of(all.cbegin(), all.cend(), [](const QJsonObject &e) {
            return e.value(QStringLiteral("kind")).toString() == QLatin1String("hands");
        });
        // One "hands" event keeps the whole slot, its other events included. A slot without one is
        // dropped, which leaves a gap that ends the run.
        if (!hands)
            continue;
        Bucket bucket{QStringLiteral("b") + QString::number(it.key()), it.key(), it.key() + 600, all};
        // Equal times are ordered by the text of the id, where "10" comes before "9"; events equal
        // in both keep their input order.
        std::stable_sort(bucket.events.begin(), bucket.events.end(), [](const QJsonObject &a, const QJsonObject &b) {
            const double ta = timeOf(a);
            const double tb = timeOf(b);
            if (ta != tb)
                return ta < tb;
            return textForm(a.value(QStringLiteral("id"))) < textForm(b.value(QStringLiteral("id")));
        });
        // Starts of 0, 600 and 1800 give two runs: 0 and 600 join because the first ends at 600,
        // while 1800 doesn't match the end at 1200.
        if (!runs.isEmpty() && runs.last().last().end == bucket.start)
            runs.last() << bucket;
        else
            runs << QList<Bucket>{bucket};
    }
    return runs;
}

QString formatDuration(double seconds)
{
    // The negated test also catches NaN, which a plain "<= 0" would let through.
    if (!(seconds > 0))
        return S("0 分钟");
    // Rounds to the nearest minute, halves up: 29 s gives 0.98 and so 0, 30 s gives 1, and 3570 s
    // gives 60, which the hour branch then handles.
    const qint64 m = qint64(seconds / 60.0 + 0.5);
    if (m < 1)
        return S("不到 1 分钟");
    if (m <= 59)
        return QString::number(m) + S(" 分钟");
    if (m % 60 == 0)
        return QString::number(m / 60) + S(" 小时");
    return QString::number(m / 60) + S(" 小时 ") + QString::number(m % 60) + S(" 分钟");
}

QString formatStudyLine(const QString &dayKey, const QHash<QString, double> &secondsByPart, bool today)
{
    QString label;
    if (today) {
        label = S("今天");
    } else if (dayKey.size() < 10) {
        // Too short for yyyy-mm-dd, so the key is shown as it is and not cut into month and day.
        label = dayKey;
    } else {
        const int month = dayKey.mid(5, 2).toInt();
        const int day = dayKey.mid(8, 2).toInt();
        label = QString::number(month) + S("月") + QString::number(day) + S("日");
    }
    double total = 0;
    QStringList parts;
    for (const DayPart &part : dayParts) {
        const double s = secondsByPart.value(QString::fromLatin1(part.key), 0.0);
        // The total adds raw seconds, so it can differ from the sum of the rounded parts: two
        // parts of 90 s read 2 minutes each, but the total reads 3.
        total += s;
        if (s > 0)
            parts << S(part.name) + u' ' + formatDuration(s);
    }
    if (!(total > 0))
        return label + S("还没有学习。");
    return label + S("学习了 ") + formatDuration(total) + S("：") + parts.join(S("，")) + S("。");
}

bool isIdle(bool solving, bool listening, bool speaking, bool recentStreaming)
{
    return !solving && !listening && !speaking && !recentStreaming;
}

bool isDeskMaster(bool phoneMaster)
{
    return !phoneMaster;
}

qint64 roundHalfEven(double value)
{
    // The default rounding mode rounds halves to even.
    return qint64(std::nearbyint(value));
}

QString textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Seventeen significant digits tell any two different doubles apart, at the price of forms
    // such as 0.10000000000000001 for 0.1.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace StudyProcessRules
