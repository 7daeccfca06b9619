/*
 * Paints the brand picture inside a rounded box, or a plain blue box while no picture is found.
 * The lookup runs when the item is complete and again whenever it becomes visible, until one
 * succeeds; paint() draws only what the lookup stored.
 */
#include "Views/BrandMark.h"

#include "Views/BrandMarkImage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

BrandMark::BrandMark(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BrandMark::setCornerRatio(double ratio)
{
    if (qFuzzyCompare(m_cornerRatio, ratio))
        return;
    m_cornerRatio = ratio;
    Q_EMIT cornerRatioChanged();
    update();
}

QColor BrandMark::fallbackFill()
{
    return QColor::fromRgbF(0.12f, 0.45f, 0.95f);
}

void BrandMark::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    lookUp();
}

void BrandMark::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Visibility can change while QML is still building the item; componentComplete() makes the
    // first lookup then.
    if (change == ItemVisibleHasChanged && value.boolValue && isComponentComplete())
        lookUp();
}

// On the main thread, never in paint(): painting may run on the render thread.
void BrandMark::lookUp()
{
    if (m_logo)
        return;
    m_logo = BrandMarkImage::image();
    if (m_logo)
        Q_EMIT foundChanged();
    update();
}

void BrandMark::paint(QPainter *painter)
{
    draw(*painter, QRectF(0, 0, width(), height()), m_logo, m_cornerRatio);
}

void BrandMark::draw(QPainter &painter, const QRectF &box, const std::optional<QImage> &logo, double cornerRatio)
{
    if (box.isEmpty())
        return;
    // The shorter side sets the radius: a ratio of 0.25 in a box of 80 by 40 gives 10.
    const double radius = cornerRatio * std::min(box.width(), box.height());
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    // Keeps the hints and the clip from leaking into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!logo) {
        painter.fillPath(rounded, fallbackFill());
    } else {
        painter.setClipPath(rounded);
        // The whole picture is kept and centred: 200 by 100 in a box of 50 by 50 becomes 50 by 25,
        // with 12.5 left unpainted above and below.
        QSizeF fitted = logo->size();
        fitted.scale(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, *logo);
    }
    painter.restore();
}
