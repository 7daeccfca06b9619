/*
 * Turns SVG text into a finished image ahead of time, so that paint() only has to copy it to the
 * screen. Setters and size changes ask for a polish; updatePolish reads the text again when the
 * content key differs, and redraw makes a new image when the content or the pixel size changed.
 * The image passes between the threads under m_pictureLock, which is held just long enough to take
 * or replace it.
 */
#include "Shots/SvgInline.h"

#include "Lessons/ChatShotIO.h"

#include <QMutexLocker>
#include <QPainter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {

// A picture side never goes past this many pixels, whatever size the item is given.
constexpr int maxPixels = 8192;

}

SvgInline::SvgInline(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

SvgInline::~SvgInline() = default;

void SvgInline::setSvg(const QString &svg)
{
    if (svg == m_svg)
        return;
    m_svg = svg;
    Q_EMIT svgChanged();
    inputChanged();
}

void SvgInline::setCanvas(const QString &canvas)
{
    if (canvas == m_canvas)
        return;
    m_canvas = canvas;
    Q_EMIT canvasChanged();
    inputChanged();
}

void SvgInline::setFillFrame(bool fillFrame)
{
    if (fillFrame == m_fillFrame)
        return;
    m_fillFrame = fillFrame;
    Q_EMIT fillFrameChanged();
    inputChanged();
}

QString SvgInline::pageFill()
{
    return ChatShotIO::pageFill;
}

// Several inputs changing together are read once, before the next frame.
void SvgInline::inputChanged()
{
    polish();
}

void SvgInline::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the image; a new size may need other pixels.
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

QString SvgInline::contentKey(const QString &svg, const QString &canvas, bool fillFrame)
{
    return canvas + u'\n' + (fillFrame ? u'1' : u'0') + u'\n' + svg;
}

QString SvgInline::withoutOutsideReferences(const QString &svg)
{
    // Only references inside the drawing ("#id") and inline data stay.
    static const QRegularExpression outside(
        QStringLiteral(R"((\bhref\s*=\s*)(?:"(?!\s*(?:#|data:))[^"]*"|'(?!\s*(?:#|data:))[^']*'))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = svg;
    // The first group puts back the name and the equals sign, so xlink:href='a.png' becomes
    // xlink:href="". The word boundary after the colon is what lets the prefixed form match.
    return out.replace(outside, QStringLiteral("\\1\"\""));
}

QRectF SvgInline::placement(const QSizeF &drawing, const QSizeF &view, bool fillFrame)
{
    const bool known = drawing.width() > 0 && drawing.height() > 0 && std::isfinite(drawing.width())
                       && std::isfinite(drawing.height());
    if (fillFrame) {
        if (!known)
            return QRectF(QPointF(0, 0), view);
        // A drawing of 800 x 400 in a view of 400 x 300 becomes 400 x 200 at (0, 50).
        const QSizeF fitted = drawing.scaled(view, Qt::KeepAspectRatio);
        return QRectF(QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
    }
    if (!known)
        return QRectF(0, 0, view.width(), view.width() * ChatShotIO::svgFallbackAspect);
    // The same drawing becomes 400 x 200 at (0, 0) here, while one of 200 x 100 keeps its size.
    // Height is not limited; redraw clips what runs past the view.
    const double width = std::min(drawing.width(), view.width());
    return QRectF(0, 0, width, width * drawing.height() / drawing.width());
}

void SvgInline::updatePolish()
{
    const QString key = contentKey(m_svg, m_canvas, m_fillFrame);
    // The key holds at least two line feeds and the fill digit, so it differs from the initial
    // m_last and the first pass counts as a load even with no drawing.
    const bool changed = key != m_last;
    if (changed) {
        m_last = key;
        auto renderer = std::make_unique<QSvgRenderer>();
        // No animation timer: the drawing is shown as it stands.
        renderer->setFramesPerSecond(0);
        renderer->setAspectRatioMode(Qt::KeepAspectRatio);
        if (!m_svg.isEmpty())
            renderer->load(withoutOutsideReferences(m_svg).toUtf8());
        m_renderer = std::move(renderer);
        m_canvasColour = QColor::fromString(m_canvas);
        m_drawnFilling = m_fillFrame;
        const std::optional<ShotSize> declared = ChatShotIO::svgSize(m_svg);
        m_drawingSize = declared ? QSizeF(declared->width, declared->height) : QSizeF();
        ++m_loads;
        Q_EMIT loaded();
    }
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Points times the device ratio, rounded up: 100.5 points at ratio 2 give 201 pixels, and 5000
    // points would give 10000 but are held to 8192.
    const QSize pixels(std::clamp(int(std::ceil(width() * ratio)), 0, maxPixels),
                       std::clamp(int(std::ceil(height() * ratio)), 0, maxPixels));
    QSize drawn;
    {
        QMutexLocker lock(&m_pictureLock);
        drawn = m_picture.size();
    }
    // A change of size alone draws again from the renderer already loaded, leaving loads as it is.
    if (changed || pixels != drawn)
        redraw(pixels, ratio);
}

void SvgInline::redraw(const QSize &pixels, qreal ratio)
{
    QImage picture;
    if (!pixels.isEmpty()) {
        picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(m_canvasColour.isValid() ? m_canvasColour : QColor(Qt::transparent));
        if (m_renderer && m_renderer->isValid()) {
            const QSizeF view(pixels.width() / ratio, pixels.height() / ratio);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The image is given no ratio of its own, so the painter is scaled and the view is
            // counted in points.
            painter.scale(ratio, ratio);
            painter.setClipRect(QRectF(QPointF(0, 0), view));
            m_renderer->render(&painter, placement(m_drawingSize, view, m_drawnFilling));
        }
    }
    {
        // The painter ended with the block above, so nothing draws on the image once paint() can
        // take it. An empty size stores a null image, which paint() skips.
        QMutexLocker lock(&m_pictureLock);
        m_picture = picture;
    }
    update();
}

void SvgInline::paint(QPainter *painter)
{
    QImage picture;
    {
        QMutexLocker lock(&m_pictureLock);
        picture = m_picture;
    }
    if (!picture.isNull())
        painter->drawImage(QRectF(0, 0, width(), height()), picture);
}
