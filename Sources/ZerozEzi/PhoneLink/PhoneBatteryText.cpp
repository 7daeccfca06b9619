/*
 * Turns three kinds of battery report into a PhoneBatteryReading and writes the display line.
 * parseADB and parseLockdown walk the "Key: value" pairs from keyValueLines; parseDevicectl tries
 * JSON first, flattening the tree into dotted lower-case paths for parseJson, and otherwise hands
 * the text to parseLockdown. All three finish in reading, which makes the result unknown when no
 * usable level turned up. Where a value occurs more than once, the last readable one wins.
 */
#include "PhoneBatteryText.h"

#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace PhoneBatteryText {

namespace {

struct KeyValue {
    QString line;  // trimmed of blanks and tabs
    QString key;   // before the first ":", trimmed, lower-cased
    QString value; // after the first ":", trimmed
};

// Every line break the tools may print: LF, CR, CRLF, VT, FF, NEL, LS, PS.
QList<KeyValue> keyValueLines(const QString &text)
{
    // CRLF stands first in the pattern so that it is matched as one break.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    QList<KeyValue> out;
    for (const QString &raw : text.split(breaks, Qt::SkipEmptyParts)) {
        const QString line = Text::trimmedBlanks(raw);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        // Only the first colon splits, so a value may contain further colons.
        out.append({line, Text::trimmedBlanks(line.left(colon)).toLower(), Text::trimmedBlanks(line.mid(colon + 1))});
    }
    return out;
}

// A decimal integer with an optional sign and nothing else: "+57", "-1"; not " 5", "5.0".
std::optional<qint64> readInteger(const QString &text)
{
    // The pattern is needed because toLongLong alone would accept blanks around the number.
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Digits beyond the range of qint64, such as 9223372036854775808, pass the pattern but fail
    // here.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// A floating-point number filling the whole text; Qt would forgive blanks around it.
std::optional<double> readDouble(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool truthy(const QString &value)
{
    // The numbers 2 and 5 are the ones parseADB accepts as a status and setsCharging as a JSON
    // number; keep the three in step.
    static const QStringList words{QStringLiteral("true"), QStringLiteral("yes"),      QStringLiteral("1"),
                                   QStringLiteral("2"),    QStringLiteral("5"),        QStringLiteral("charging"),
                                   QStringLiteral("full")};
    return words.contains(value.toLower());
}

PhoneBatteryReading reading(std::optional<qint64> level, bool charging, double temperatureC)
{
    // Without a level the charging flag and temperature are dropped too, so an unknown reading
    // carries no leftovers.
    if (!level || *level < 0)
        return PhoneBatteryReading::unknown();
    // Levels above 100 stay as the tool said; clamp only what an int cannot hold.
    const int percent = int(std::min<qint64>(*level, std::numeric_limits<int>::max()));
    return {true, percent, charging, temperatureC};
}

struct Pair {
    QString path;
    QJsonValue value;
};

// Lists every member at every depth, parents before children. {"Battery":{"Level":85}} gives
// "battery" with the object and "battery.level" with 85. The recursion goes as deep as the
// document does.
void flatten(const QJsonValue &value, const QString &path, QList<Pair> &out)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            const QString key = it.key().toLower();
            const QString child = path.isEmpty() ? key : path + u'.' + key;
            // Objects and arrays are listed as well; numberOf and setsCharging find nothing in
            // them, so they do no harm.
            out.append({child, it.value()});
            flatten(it.value(), child, out);
        }
    } else if (value.isArray()) {
        // Elements share the array's path, without an index, so the path tests work the same
        // inside lists.
        for (const QJsonValue &element : value.toArray())
            flatten(element, path, out);
    }
}

// A JSON number (true and false count as 1 and 0) or a text holding one.
std::optional<double> numberOf(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    if (v.isString())
        return readDouble(v.toString());
    return std::nullopt;
}

bool setsCharging(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == 1 || d == 2 || d == 5;
    }
    if (v.isString())
        return truthy(v.toString());
    return false;
}

PhoneBatteryReading parseJson(const QJsonValue &root)
{
    QList<Pair> pairs;
    flatten(root, QString(), pairs);
    if (pairs.isEmpty())
        return PhoneBatteryReading::unknown();
    std::optional<qint64> level;
    bool charging = false;
    double temperature = 0;
    for (const Pair &pair : pairs) {
        const QString &p = pair.path;
        // Temperature paths are settled first and skipped afterwards, so that one which also
        // contains "battery" and "level" cannot overwrite the level.
        if (p.contains(u"temperature")) {
            // 3050 is divided by 100 and 305 by 10, both giving 30.5, while 30 stays 30. Exactly
            // 1000 still counts as tenths, exactly 80 as whole degrees.
            if (auto t = numberOf(pair.value)) {
                // Reports come in hundredths, tenths or whole degrees. Tenths run up to 100 °C:
                // cutting at 200 would read a common 305 (30.5 °C) as 3 °C.
                temperature = *t > 1000 ? *t / 100 : *t > 80 ? *t / 10 : *t;
            }
            continue;
        }
        // The last alternative catches nested reports, where the two words are separate steps as
        // in "battery.level".
        const bool levelPath = p.contains(u"batterycurrentcapacity") || p.endsWith(u"batterylevel")
            || p.contains(u".batterylevel") || p.contains(u"batterypercent")
            || (p.contains(u"battery") && p.contains(u"level"));
        if (levelPath) {
            if (auto v = numberOf(pair.value)) {
                double percent = *v;
                // Under this name a value up to 1 is a fraction: 0.85 becomes 85 and 1 becomes
                // 100. On other paths 1 stays 1 percent.
                if (p.contains(u"batterylevel") && percent > 0 && percent <= 1)
                    percent *= 100;
                percent = std::round(percent);
                // The range test also turns away inf and nan.
                if (percent >= 0 && percent <= 100)
                    level = qint64(percent);
            }
        }
        const bool chargingPath = p.contains(u"batteryischarging") || p.endsWith(u"ischarging")
            || p.contains(u"externalconnected") || p.contains(u"fullycharged") || p.contains(u"usbpowered")
            || p.contains(u"acpowered");
        // One positive sign is enough; a later false from another key does not take it back.
        if (chargingPath && setsCharging(pair.value))
            charging = true;
    }
    return reading(level, charging, temperature);
}

} // namespace

QString format(int level, bool charging, double temperatureC, bool known)
{
    if (!known || level < 0)
        return QStringLiteral("未配置");
    QStringList parts{QString::number(level) + u'%'};
    if (charging)
        parts.append(QStringLiteral("充电中"));
    // Anything under 1, including the 0 that stands for no reading, is left out of the line.
    if (temperatureC >= 1) {
        // printf's rounding, as the line has always been written.
        char degrees[64];
        // An exact half goes to the even number: 36.5 prints as 36. snprintf also cuts the text to
        // the buffer, however large the value.
        std::snprintf(degrees, sizeof degrees, "%.0f", temperatureC);
        parts.append(QString::fromLatin1(degrees) + QStringLiteral("°C"));
    }
    return parts.join(QStringLiteral(" · "));
}

PhoneBatteryReading parseADB(const QString &output, qint32 exitCode)
{
    if (exitCode != 0)
        return PhoneBatteryReading::unknown();
    std::optional<qint64> level;
    // Each flag follows the latest line of its own kind, so the four sources stay apart until they
    // are joined at the end.
    bool status = false, usb = false, mains = false, wireless = false;
    double temperature = 0;
    for (const KeyValue &kv : keyValueLines(output)) {
        const QString line = kv.line.toLower();
        // The colon belongs to the prefix, so a longer key that merely starts with "level" does
        // not match.
        if (line.startsWith(u"level:")) {
            if (auto v = readInteger(kv.value))
                level = v;
        } else if (line.startsWith(u"status:")) {
            // A readable number decides alone: 2 and 5 count as charging, any other does not.
            // Words are looked at only when it is not a number.
            if (auto v = readInteger(kv.value)) {
                status = *v == 2 || *v == 5;
            } else {
                const QString word = kv.value.toLower();
                status = word == u"charging" || word == u"full" || word == u"2" || word == u"5";
            }
        } else if (line.startsWith(u"usb powered:")) {
            usb = truthy(kv.value);
        } else if (line.startsWith(u"ac powered:")) {
            mains = truthy(kv.value);
        } else if (line.startsWith(u"wireless powered:")) {
            wireless = truthy(kv.value);
        } else if (line.startsWith(u"temperature:")) {
            // 305 becomes 30.5; an unreadable value keeps the temperature found before.
            if (auto t = readDouble(kv.value))
                temperature = *t / 10;
        }
    }
    return reading(level, status || usb || mains || wireless, temperature);
}

PhoneBatteryReading parseDevicectl(const QString &report)
{
    const QString text = Text::trimmed(report);
    if (text.isEmpty())
        return PhoneBatteryReading::unknown();
    if (text.startsWith(u'{') || text.startsWith(u'[')) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Once the text parses as JSON the answer is final, even if it is unknown. A parse error
        // falls through to the line reader, since a listing may also begin with a bracket.
        if (error.error == QJsonParseError::NoError) {
            return parseJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        }
    }
    return parseLockdown(text);
}

PhoneBatteryReading parseLockdown(const QString &report)
{
    std::optional<qint64> level;
    bool charging = false;
    for (const KeyValue &kv : keyValueLines(report)) {
        // Keys must match whole here, unlike the substring tests of parseJson.
        if (kv.key == u"batterycurrentcapacity" || kv.key == u"batterylevel") {
            if (auto v = readInteger(kv.value))
                level = v;
        } else if (kv.key == u"batteryischarging" || kv.key == u"externalconnected" || kv.key == u"fullycharged") {
            if (truthy(kv.value))
                charging = true;
        }
    }
    // This listing's temperature is not read; the 0 makes format leave it out.
    return reading(level, charging, 0);
}

} // namespace PhoneBatteryText
