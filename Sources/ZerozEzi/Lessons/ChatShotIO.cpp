/*
 * Works out zoom steps, viewer widths, file names and picture sizes for the full-size viewer. An
 * SVG's own size comes from svgSize, which reads its opening tag; svgPageSize takes only the
 * aspect ratio from it and follows the given width, while svgFittedSize scales the picture to fit
 * a box. Numbers that are not finite are replaced before clamping, since a clamp cannot repair
 * NaN.
 */
#include "Lessons/ChatShotIO.h"

#include "Lessons/MarkupTag.h"
#include "Support/Regex.h"

#include <algorithm>
#include <cmath>

namespace ChatShotIO {

namespace {

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

std::optional<double> length(const QString &tag, const QString &name)
{
    const auto raw = MarkupTag::attribute(tag, name);
    if (!raw)
        return std::nullopt;
    // Relative units have no fixed size here, so "100%" and "2em" are refused. A px or pt suffix
    // is cut off without conversion: "12pt" and "12px" both give 12.
    QString v = raw->trimmed().toLower();
    if (v.endsWith(u'%') || v.contains(QLatin1String("em")))
        return std::nullopt;
    if (v.endsWith(QLatin1String("px")) || v.endsWith(QLatin1String("pt")))
        v.chop(2);
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || d <= 0)
        return std::nullopt;
    return d;
}

} // namespace

double clampZoom(double zoom)
{
    // Infinity gives 1, not the upper limit.
    return std::clamp(finiteOr(zoom, 1), zoomMin, zoomMax);
}

double bumpZoom(double zoom, int dir)
{
    return clampZoom(zoom + dir * zoomStep);
}

double shotSpanWidth(double deskWidth, bool chatOpen, double chatOffsetX, double micLeadingInset)
{
    // Keeping w at 0 or more also keeps the clamp below valid. With the drawer open, a desk of
    // 1000 and an offset of 200 give 772.
    const double w = std::max(0.0, finiteOr(deskWidth, 0));
    if (!chatOpen)
        return w;
    // 420 for the drawer and 8 for its gap; the drawer slides by its offset.
    return std::clamp(w - 8 - 420 + finiteOr(chatOffsetX, 0), 0.0, w);
}

Kind kind(const QByteArray &data)
{
    if (data.size() >= 2 && uchar(data.at(0)) == 0xFF && uchar(data.at(1)) == 0xD8)
        return Kind::Jpeg;
    static const QByteArray pngSignature = QByteArray::fromHex("89504E470D0A1A0A");
    if (data.startsWith(pngSignature))
        return Kind::Png;
    return Kind::Other;
}

std::optional<QByteArray> rawPayload(const std::optional<QByteArray> &data)
{
    if (!data || kind(*data) == Kind::Other)
        return std::nullopt;
    return data;
}

QString defaultName(Kind kind, const QDateTime &date, const QTimeZone &timeZone)
{
    const QDateTime local = date.toTimeZone(timeZone);
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("zu题目-") + QString::asprintf("%04d%02d%02d-%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                                                       t.minute(), t.second())
        + (kind == Kind::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
}

QString meta(int width, int height, bool actual)
{
    const QString gap = QStringLiteral("    ");
    return QString::number(width) + QStringLiteral("×") + QString::number(height) + gap + (actual ? actualMode : fitMode) + gap
        + closeHint;
}

std::optional<ShotSize> svgSize(const QString &svg)
{
    const qsizetype start = svg.indexOf(QLatin1String("<svg"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    const QString tag = MarkupTag::openingTag(svg, start);
    const auto w = length(tag, QStringLiteral("width"));
    const auto h = length(tag, QStringLiteral("height"));
    // Both attributes must be usable; a width of "100%" beside a height of 300 sends the search to
    // the viewBox.
    if (w && h)
        return ShotSize{*w, *h};
    const auto box = MarkupTag::attribute(tag, QStringLiteral("viewBox"));
    if (!box)
        return std::nullopt;
    static const QRegularExpression separators = Regex::compiled(QStringLiteral("[,\\s]+"));
    // A viewBox lists x, y, width and height, so "0 0 800,400" gives 800 by 400.
    const QStringList parts = box->split(separators, Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    bool okW = false;
    bool okH = false;
    const double bw = parts.at(2).toDouble(&okW);
    const double bh = parts.at(3).toDouble(&okH);
    if (!okW || !okH || !std::isfinite(bw) || !std::isfinite(bh) || bw <= 0 || bh <= 0)
        return std::nullopt;
    return ShotSize{bw, bh};
}

ShotSize svgPageSize(const QString &svg, double width, double zoom)
{
    double w = finiteOr(width, 0);
    if (std::isfinite(zoom))
        w *= std::clamp(zoom, zoomMin, zoomMax);
    // At width 1000, zoom 0.5 and an 800 by 400 picture, w is 500 and h is 250. The height limits
    // may break the picture's ratio.
    w = std::max(w, svgMinWidth);
    const auto size = svgSize(svg);
    const double ratio = size ? size->height / size->width : svgFallbackAspect;
    const double h = std::clamp(std::round(w * ratio), svgMinHeight, svgMaxHeight);
    return {w, h};
}

ShotSize svgFittedSize(const QString &svg, double availWidth, double availHeight, double zoom)
{
    const double boxW = std::max(finiteOr(availWidth, 0), svgMinWidth);
    const double boxH = std::max(finiteOr(availHeight, 0), svgMinHeight);
    ShotSize picture{800, 496};
    if (const auto size = svgSize(svg))
        picture = {std::max(size->width, 1.0), std::max(size->height, 1.0)};
    // The smaller scale lets both sides fit: an 800 by 400 picture in a 1000 by 600 box takes 1.25
    // and becomes 1000 by 500. Zoom comes after, so 2 gives 2000 by 1000, larger than the box.
    const double scale = std::min(boxH / picture.height, boxW / picture.width) * clampZoom(zoom);
    return {std::max(std::round(picture.width * scale), svgMinWidth), std::max(std::round(picture.height * scale), svgMinHeight)};
}

} // namespace ChatShotIO
