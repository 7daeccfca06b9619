/*
 * Prepares one upload and reads its answer. compact picks the newest events and images that fit
 * the limits, body shortens long texts and encodes the result, and interpret turns the reply into
 * a page address or a failure. Both lists are expected oldest first, because "newest" means
 * nearest the end.
 */
#include "StudyCloudPayload.h"

#include "Log/StudyProcessLogStore.h"
#include "Page/StudyQRAddress.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace {

// Ids name the part's file in its header; only the store's own id shape may go there, so that
// no quote or line break can end the header early.
bool sendable(const StudyCloudPayload::File &file)
{
    return StudyProcessLogStore::isHexID(file.first) && !file.second.isEmpty();
}

}

namespace StudyCloudPayload {

Compacted compact(const QList<QJsonObject> &events, const QList<File> &files, int maxEvents, qint64 maxImageBytes)
{
    Compacted out;
    // With 250 events and a limit of 200, the first 50 are dropped.
    out.events = maxEvents > 0 && maxEvents < events.size() ? events.mid(events.size() - maxEvents) : events;
    QSet<QString> kept;
    qint64 sum = 0;
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        const auto &[id, bytes] = *it;
        // Walking from the newest end means that the newest sendable copy of a repeated id that
        // fits is the one kept.
        if (!sendable(*it) || kept.contains(id))
            continue;
        // The first kept image may be larger than the budget, so that one big page still goes.
        const bool fits = out.files.isEmpty() ? bytes.size() <= maxSingleImageBytes : sum + bytes.size() <= maxImageBytes;
        // Skips this image but goes on to older ones: under a budget of 350000, sizes 200000,
        // 100000 and 80000 keep the first two, and an older one of 40000 still fits. A first image
        // of 600000 uses up the budget, so nothing follows it.
        if (!fits)
            continue;
        kept.insert(id);
        out.files.append(*it);
        sum += bytes.size();
    }
    std::reverse(out.files.begin(), out.files.end());
    return out;
}

QList<QJsonObject> trim(const QList<QJsonObject> &events)
{
    QList<QJsonObject> out = events;
    for (QJsonObject &event : out) {
        const QJsonValue text = event.value(QStringLiteral("text"));
        // Counted and cut by grapheme, so an emoji or accented letter is not split at the limit. A
        // "text" that is not a string stays as it is.
        if (text.isString() && Text::graphemeCount(text.toString()) > maxText)
            event.insert(QStringLiteral("text"), Text::graphemePrefix(text.toString(), maxText));
    }
    return out;
}

Body body(const QList<QJsonObject> &events, const QList<File> &files)
{
    // Id128 gives 32 hex digits without braces or hyphens. In the body each part starts with "--"
    // plus this boundary, and the last line has a further "--" behind it.
    const QByteArray boundary = "----rodaza" + QUuid::createUuid().toByteArray(QUuid::Id128).toLower();
    QJsonArray array;
    for (const QJsonObject &event : trim(events))
        array.append(event);
    QByteArray json = Json::write(array);
    // The events part must hold valid JSON even if nothing could be written.
    if (json.isEmpty())
        json = "[]";

    QByteArray data;
    data += "--" + boundary + "\r\n";
    data += "Content-Disposition: form-data; name=\"events\"\r\n";
    data += "Content-Type: application/json; charset=utf-8\r\n\r\n";
    data += json + "\r\n";
    QSet<QString> written;
    for (const File &file : files) {
        const auto &[id, bytes] = file;
        // Checked again because callers may pass files that did not go through compact. Here the
        // first of two equal ids wins.
        if (!sendable(file) || written.contains(id))
            continue;
        written.insert(id);
        data += "--" + boundary + "\r\n";
        data += "Content-Disposition: form-data; name=\"images\"; filename=\"" + id.toUtf8() + ".jpg\"\r\n";
        data += "Content-Type: image/jpeg\r\n\r\n";
        data += bytes + "\r\n";
    }
    data += "--" + boundary + "--\r\n";
    return {data, QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary)};
}

Reply interpret(const QString &base, int status, const QByteArray &data)
{
    if (status != 200)
        return {};
    const auto reply = Json::parseObject(data);
    // A missing "ok", or one that is not a boolean, is refused like false.
    if (!reply || Json::boolean(*reply, QStringLiteral("ok")) != true)
        return {};
    const auto path = Json::string(*reply, QStringLiteral("path"));
    if (!path)
        return {};
    // The path comes from the reply, so it becomes a link only if snapshotURL accepts it together
    // with the base.
    const auto url = StudyQRAddress::snapshotURL(base, *path);
    if (!url)
        return {};
    return {true, *url};
}

}
