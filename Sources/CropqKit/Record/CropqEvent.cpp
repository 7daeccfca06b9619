/*
 * Turns one held event into the single line the event file takes. jsonLine starts from the
 * snapshot's trace, has encode build the whole event from the object's fields and the rows it is
 * given, and repeats that with fewer rows until the bytes fit. Both are const and the trimming
 * works on a copy, so the held trace stays whole. The rounding helpers serve the sampler, which
 * rounds its rows and minima before they get here.
 */
#include "CropqEvent.h"

#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace CropqRound {

// 2.5 gives 3 and -2.5 gives -3. The cast needs v to be finite and within the range of qint64.
qint64 whole(double v)
{
    return static_cast<qint64>(std::round(v));
}

// Scales, rounds and scales back: 0.4567 becomes 456.7, then 457, then 0.457.
double thousandths(double v)
{
    return std::round(v * 1000.0) / 1000.0;
}

// The comparison is false for NaN as well as for a negative, so both take the 0 branch; 1.2 is cut
// to 1 before rounding.
double fraction(double v)
{
    return v >= 0 ? thousandths(std::min(v, 1.0)) : 0.0;
}

} // namespace CropqRound

namespace {

// An absent value becomes an explicit null, which keeps its key or array position and stays
// distinct from a measured 0.
QJsonValue orNull(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<qint64> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// The columns carry no names, so their order is part of the format. With one hand seen a row reads
// like [120,0.412,null,0.3,0.5,0,0]: the missing ratio is null, the missing hand's coordinates are
// 0.
QJsonArray row(const CropqSample &s)
{
    return QJsonArray{s.tMs, orNull(s.ratioL), orNull(s.ratioR), s.x1, s.y1, s.x2, s.y2};
}

} // namespace

QByteArray OpenBox::encode(const QList<CropqSample> &trace, const QString &installId) const
{
    QJsonObject params;
    for (auto it = ctx.params.cbegin(); it != ctx.params.cend(); ++it)
        params.insert(it.key(), it.value());
    // An event without a box, such as a dropped one, is written with zero geometry, not null.
    const CropqRect r = box.value_or(CropqRect{});
    QJsonArray rows;
    for (const CropqSample &s : trace)
        rows.append(row(s));
    // The rating does not know its model, so the insert below replaces the empty entry with the
    // event's own.
    QJsonObject rating = llm.json();
    rating.insert(QStringLiteral("model"), model);

    const QJsonObject event{
        {QStringLiteral("algo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("pinch_box")},
                                             {QStringLiteral("params"), params},
                                             {QStringLiteral("version"), ctx.algoVersion}}},
        {QStringLiteral("app_version"), ctx.appVersion},
        {QStringLiteral("box"), QJsonObject{{QStringLiteral("frame_h"), ctx.frameH},
                                            {QStringLiteral("frame_w"), ctx.frameW},
                                            {QStringLiteral("h"), r.h},
                                            {QStringLiteral("rotation"), ctx.rotation},
                                            {QStringLiteral("source"), ctx.source},
                                            {QStringLiteral("w"), r.w},
                                            {QStringLiteral("x"), r.x},
                                            {QStringLiteral("y"), r.y}}},
        {QStringLiteral("device_model"), ctx.deviceModel},
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("gesture"), QJsonObject{{QStringLiteral("drop_reason"), orNull(dropReason)},
                                                {QStringLiteral("formed_by"), snap.formedBy},
                                                {QStringLiteral("min_ratio_l"), orNull(snap.minL)},
                                                {QStringLiteral("min_ratio_r"), orNull(snap.minR)},
                                                {QStringLiteral("t_both_pinched_ms"), snap.tBothMs},
                                                {QStringLiteral("t_formed_ms"), snap.tFormedMs},
                                                {QStringLiteral("t_release_ms"), snap.tReleaseMs},
                                                {QStringLiteral("trace"), rows}}},
        {QStringLiteral("install_id"), installId},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("llm"), rating},
        {QStringLiteral("mode"), ctx.mode},
        {QStringLiteral("ocr"), QJsonObject{{QStringLiteral("chars"), ocrChars},
                                            {QStringLiteral("conf"), ocrConf},
                                            {QStringLiteral("dir"), ocrDir},
                                            {QStringLiteral("gate"), ocrGate}}},
        {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("cleared_within_ms"), orNull(clearedMs)},
                                                {QStringLiteral("rebox_within_ms"), orNull(reboxMs)}}},
        {QStringLiteral("platform"), QStringLiteral("mac")},
        {QStringLiteral("schema"), QStringLiteral("cropq.v1")},
        {QStringLiteral("ts_ms"), ts.toMSecsSinceEpoch()},
    };
    return Json::write(event);
}

std::optional<QString> OpenBox::jsonLine(const QString &installId) const
{
    QList<CropqSample> rows = snap.trace;
    QByteArray bytes = encode(rows, installId);
    // The limit counts UTF-8 bytes, not characters. One row leaves the end per pass and the whole
    // event is encoded again, so the start of the gesture lasts longest.
    while (bytes.size() > maxLineBytes && !rows.isEmpty()) {
        rows.removeLast();
        bytes = encode(rows, installId);
    }
    if (bytes.size() > maxLineBytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of input kept for a next
    // call. The decoding runs as the result converts to QString, so hasError can be asked only
    // after that.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    // CropqStore::append puts the line feed back when it writes.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}
