/*
 * Turns the conversation list into a JSON array on disk and back, giving up as little as it can
 * when the file is damaged. Loading first parses the bytes as they are, then falls back to cutting
 * them after the last whole element, and finally checks the elements one by one. If anything was
 * lost on the way, the old file is set aside before the survivors are saved under its name. What
 * toJson writes must stay acceptable to fromJson, or the next load would drop it.
 */
#include "Records/HistoryItem.h"

#include "Support/Epoch.h"
#include "Records/DeskFiles.h"
#include "Support/Files.h"
#include "Support/Json.h"

#include <QFile>
#include <QJsonArray>

namespace {

// Where each whole element of a top-level JSON array ends, as far as the bytes go: a torn
// file still yields the conversations written before the tear.
QList<qsizetype> elementEnds(const QByteArray &bytes)
{
    // Only an object or array that closes back to depth 1 marks a cut. In [{"a":[1]},{"b" the
    // inner ] goes from 3 to 2 and is passed over, while the } at offset 9 goes from 2 to 1 and
    // records 10.
    QList<qsizetype> ends;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Brackets within a string are plain text and must not move the depth. An escape covers
        // just the next byte, so \" stays inside the string while \\" ends it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 1)
                ends.append(i + 1);
            // At 0 the top-level array is closed and what follows is ignored; a stray closer
            // before any opener gives -1 and stops here too.
            if (depth <= 0)
                break;
        }
    }
    return ends;
}

std::optional<QJsonArray> salvage(const QByteArray &bytes)
{
    const QList<qsizetype> ends = elementEnds(bytes);
    // The last cut that parses wins; a handful of tries is plenty for one tear.
    for (qsizetype k = ends.size() - 1, tries = 0; k >= 0 && tries < 16; --k, ++tries) {
        // The cut leaves out the comma after the element, so adding ] alone closes the array. A
        // tear inside the first element leaves no cut to try and ends in nullopt.
        if (auto array = Json::parseArray(bytes.left(ends.at(k)) + ']'))
            return array;
    }
    return std::nullopt;
}

bool isHyphenatedUuid(const QString &text)
{
    // fromString gives the null UUID for text it cannot parse, so null counts as failure unless
    // the text itself spells that UUID.
    return text.size() == 36 && text.at(8) == QLatin1Char('-') && text.at(13) == QLatin1Char('-') &&
           text.at(18) == QLatin1Char('-') && text.at(23) == QLatin1Char('-') &&
           (!QUuid::fromString(text).isNull() || text == QLatin1String("00000000-0000-0000-0000-000000000000"));
}

}

QJsonObject HistoryItem::toJson() const
{
    return {
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("at"), Epoch::secondsSince2001(at)},
    };
}

std::optional<HistoryItem> HistoryItem::fromJson(const QJsonObject &o)
{
    const auto id = Json::string(o, QStringLiteral("id"));
    const auto title = Json::string(o, QStringLiteral("title"));
    const auto body = Json::string(o, QStringLiteral("body"));
    const auto at = Json::number(o, QStringLiteral("at"));
    if (!id || !isHyphenatedUuid(*id) || !title || !body || !at)
        return std::nullopt;
    return HistoryItem{QUuid::fromString(*id), *title, *body, Epoch::fromSecondsSince2001(*at)};
}

HistoryItem::Loaded HistoryItem::loadAll(const QString &root, const QDateTime &now)
{
    const QString path = root + QLatin1Char('/') + fileName;
    (void)Files::sweepLeftoversBeside(path);
    const Files::ReadResult read = Files::readAll(path);
    // Only a missing file means an empty history. One that exists but cannot be read goes on below
    // and is set aside, so the save that follows does not replace it unseen.
    if (!read.ok && !QFile::exists(path))
        return {};
    const auto whole = read.ok ? Json::parseArray(read.bytes) : std::nullopt;
    const auto array = whole ? whole : (read.ok ? salvage(read.bytes) : std::nullopt);
    Loaded out;
    // A failed strict parse counts as a loss even if salvage gets items back, so the damaged file
    // is still replaced.
    bool dropped = !whole;
    for (const QJsonValue &v : array.value_or(QJsonArray())) {
        const auto item = v.isObject() ? fromJson(v.toObject()) : std::nullopt;
        // Good items beyond the limit count as dropped too: a file of 41 is set aside and
        // rewritten with its first 40.
        if (!item || out.items.size() >= maxKept) {
            dropped = true;
            continue;
        }
        out.items.append(*item);
    }
    if (dropped) {
        // This must come before the save, which writes to the same path. The survivors are
        // returned even if that save fails.
        out.keptAside = DeskFiles::keepAside(path, now);
        (void)saveAll(root, out.items);
    }
    return out;
}

bool HistoryItem::saveAll(const QString &root, const QList<HistoryItem> &items)
{
    QJsonArray array;
    for (const HistoryItem &item : items.mid(0, maxKept))
        array.append(item.toJson());
    return Files::writeAtomically(root + QLatin1Char('/') + fileName, Json::write(array), Files::Privacy::Private);
}
