/*
 * Picks the chat messages to drop when the user marks a false touch, and keeps a numbered sample
 * of that gesture on disk. record() does the writing: under one lock it lists the folder, lets
 * nextStem() choose a number, stores the crop, then stores the JSON that names it. doneLineFor()
 * turns its result into a status line. dropIDs() only works out IDs from the given list and
 * removes nothing itself.
 */
#include "FalseTouchSample.h"

#include "Capture/FireShotBook.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"
#include "Support/Text.h"

#include <QDir>
#include <QJsonObject>
#include <QMutex>
#include <QTimeZone>
#include <limits>

namespace FalseTouchSample {

namespace {
const QString jsonSuffix = QStringLiteral(".json");

// ASCII digits only; none when empty, foreign digits remain or the value leaves no next number.
std::optional<qint64> readCount(const QString &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int d = c.unicode() - u'0';
        // Tests before multiplying, since signed overflow is undefined: value * 10 + d fits
        // exactly when value is at most (max - d) / 10.
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    if (value == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return value;
}

QMutex &recordLock()
{
    // A function-local static is built once on first use, even when two threads arrive together,
    // so every caller gets the same mutex.
    static QMutex lock;
    return lock;
}
}

QString defaultFolder()
{
    return Places::desktopRoot() + u'/' + FireShotBook::watchFolder;
}

QStringList dropIDs(const QList<Bubble> &messages, const QString &targetID)
{
    // If an ID occurs twice, the first match wins.
    const auto at = std::find_if(messages.cbegin(), messages.cend(), [&](const Bubble &b) { return b.id == targetID; });
    if (at == messages.cend())
        return {};
    QStringList ids{targetID};
    const auto next = at + 1;
    // A finished, non-empty reply stays in the chat.
    if (next != messages.cend() && next->role == u"assistant"
        && (next->streaming || Text::trimmed(next->text).isEmpty()))
        ids.append(next->id);
    return ids;
}

QString nextStem(const QStringList &jsonNames)
{
    qint64 n = 0;
    for (const QString &name : jsonNames) {
        if (!name.endsWith(jsonSuffix))
            continue;
        const QString stripped = QString(name).remove(jsonSuffix);
        // Digits from all over the name are joined into one number: "ft0007-2.json" gives 00072,
        // so on its own it leads to ft0073.
        QString digits;
        for (const QChar c : stripped) {
            // isNumber() also accepts digits of other scripts, so such a name is rejected whole by
            // readCount() instead of being counted by its ASCII digits alone.
            if (c.isNumber())
                digits += c;
        }
        const auto value = readCount(digits);
        if (value && *value > n)
            n = *value;
    }
    // Four digits are a minimum width, so 9999 is followed by ft10000.
    return QString::asprintf("ft%04lld", static_cast<long long>(n + 1));
}

QString shanghaiStamp(const QDateTime &time)
{
    QTimeZone zone("Asia/Shanghai");
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    return time.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("+08:00");
}

std::optional<Written> record(const QString &directory, const QString &platform, const std::optional<Box> &box,
                              const QString &messageID, const std::optional<QByteArray> &cropJPEG,
                              const QString &text, bool pending, const QDateTime &now)
{
    // Numbering and writing are one step, so two samples at once never share a stem.
    const QMutexLocker locker(&recordLock());
    QDir dir(directory);
    // Makes the folder itself with any missing parents, and succeeds if it is already there.
    if (!dir.mkpath(QStringLiteral(".")))
        return std::nullopt;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // filter() matches ".json" anywhere in a name; nextStem() then insists on the ending. Hidden
    // and system entries were listed too, so their numbers are not reused.
    const QString stem = nextStem(names.filter(jsonSuffix));

    QJsonObject payload{
        {QStringLiteral("event"), QStringLiteral("box_commit")},
        {QStringLiteral("gesture_id"), QStringLiteral("box_draw")},
        {QStringLiteral("frame_ref"), QStringLiteral("full_frame_normalized")},
        {QStringLiteral("source"), QStringLiteral("user_false_touch_button")},
        {QStringLiteral("user_marked"), true},
        {QStringLiteral("label"), label},
        {QStringLiteral("message_id"), messageID},
    };
    // Without a box these keys are left out, so a reader can tell no box from one at 0, 0.
    if (box) {
        payload.insert(QStringLiteral("x"), box->x);
        payload.insert(QStringLiteral("y"), box->y);
        payload.insert(QStringLiteral("w"), box->w);
        payload.insert(QStringLiteral("h"), box->h);
        payload.insert(QStringLiteral("box_id"), box->id);
    }
    if (pending)
        payload.insert(QStringLiteral("pending"), true);
    QJsonObject sample{
        {QStringLiteral("fireshot_id"), stem},
        {QStringLiteral("captured_at"), shanghaiStamp(now)},
        {QStringLiteral("text"), text},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("label"), label},
        {QStringLiteral("user_marked"), true},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("payload"), payload},
    };

    // Pupil pictures and records: private files.
    std::optional<QString> cropName;
    // The crop goes first so that the JSON, written last, names only a crop that was stored.
    if (cropJPEG && !cropJPEG->isEmpty()) {
        const QString name = stem + QStringLiteral("-crop.jpg");
        if (Files::writeAtomically(dir.filePath(name), *cropJPEG, Files::Privacy::Private)) {
            sample.insert(QStringLiteral("crop"), name);
            cropName = name;
        }
    }
    const QString jsonPath = dir.filePath(stem + jsonSuffix);
    if (!Files::writeAtomically(jsonPath, Json::write(sample, {.pretty = true}), Files::Privacy::Private))
        return std::nullopt;
    return Written{stem, jsonPath, cropName};
}

std::optional<QString> doneLineFor(const std::optional<Written> &written)
{
    if (!written)
        return std::nullopt;
    return doneLine;
}

}
