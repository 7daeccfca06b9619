/*
 * Covers the item with one picture, cropped about its centre; the setters notify and ask for a
 * repaint only when their value changes.
 */
#include "Capture/MultiShotThumbnail.h"

#include <QPainter>
#include <QPainterPath>

MultiShotThumbnail::MultiShotThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void MultiShotThumbnail::setImage(const QImage &image)
{
    // Compares the identity of the pixel data, not the pixels: an equal picture decoded anew still
    // passes.
    if (m_image.cacheKey() == image.cacheKey())
        return;
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void MultiShotThumbnail::setRadius(double radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void MultiShotThumbnail::paint(QPainter *painter)
{
    const QRectF frame(0, 0, width(), height());
    if (m_image.isNull() || frame.isEmpty())
        return;
    // Fill: the shorter side fits, the longer one is cut evenly on both ends.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    // A 400x300 picture in a 100x100 item scales to 133x100, so it starts about 17 left of the
    // frame.
    const QRectF target(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(rounded);
    painter->drawImage(target, m_image);
}
