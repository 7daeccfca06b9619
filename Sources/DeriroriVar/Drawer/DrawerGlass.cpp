/*
 * Keeps a small blurred copy of whatever part of a live picture lies behind the item and paints it
 * clipped to rounded corners. A timer and every relevant change lead to refresh, which rebuilds
 * the copy only when the picture or the overlap differs; paint just draws the last copy.
 * itemChange runs the timer only while the item is visible in a window.
 */
#include "Drawer/DrawerGlass.h"

#include "Views/LiveFrameView.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>

namespace {
// Depth first through the visual children, the starting item included; the first match wins, and
// null means no match.
QQuickItem *named(QQuickItem *under, const QString &name)
{
    if (!under)
        return nullptr;
    if (under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = named(child, name))
            return found;
    return nullptr;
}
}

DrawerGlass::DrawerGlass(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_timer.setInterval(refreshMs);
    connect(&m_timer, &QTimer::timeout, this, &DrawerGlass::refresh);
}

void DrawerGlass::setRadius(double radius)
{
    if (m_radius == radius)
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    // The blurred copy does not depend on the corner, so a repaint is enough.
    update();
}

void DrawerGlass::setBackdropName(const QString &name)
{
    if (m_backdropName == name)
        return;
    m_backdropName = name;
    // The cached item answered to the old name; clearing it makes backdrop() search again.
    m_backdrop = nullptr;
    Q_EMIT backdropNameChanged();
    refresh();
}

LiveFrameView *DrawerGlass::backdrop()
{
    // Searched again on each call until found, so the picture item may appear later than the
    // glass. An item of that name but another type counts as not found.
    if (!m_backdrop && window() && !m_backdropName.isEmpty())
        m_backdrop = qobject_cast<LiveFrameView *>(named(window()->contentItem(), m_backdropName));
    return m_backdrop;
}

void DrawerGlass::refresh()
{
    LiveFrameView *frame = backdrop();
    const QImage picture = frame ? frame->image() : QImage();
    QRectF fit;
    QRectF shown;
    // A non-null picture implies a frame, so frame needs no test of its own here.
    if (!picture.isNull() && width() > 0 && height() > 0) {
        fit = LiveFrameView::fitted(picture.size(), frame->size());
        // The glass in the frame's coordinates, cut to the area the picture really fills, without
        // the margins beside it.
        shown = mapRectToItem(frame, boundingRect()) & fit;
    }
    // Most ticks should end here, without scaling or repainting. With no picture the key is 0 and
    // the overlap empty, which equals the starting state.
    if (picture.cacheKey() == m_pictureKey && shown == m_shownInBackdrop)
        return;
    m_pictureKey = picture.cacheKey();
    m_shownInBackdrop = shown;
    m_blurred = QImage();
    if (!shown.isEmpty()) {
        // Picture pixels per point: a 1920 wide picture fitted into 960 points gives 2, so an
        // overlap starting 100 points into the fit starts at pixel 200.
        const double sx = picture.width() / fit.width();
        const double sy = picture.height() / fit.height();
        // toAlignedRect rounds outwards and may pass the picture's edge by a pixel; the
        // intersection cuts that off.
        const QRect source = QRectF((shown.x() - fit.x()) * sx, (shown.y() - fit.y()) * sy, shown.width() * sx,
                                    shown.height() * sy)
                                 .toAlignedRect()
                                 .intersected(picture.rect());
        // An overlap of 360 x 600 points becomes 30 x 50 pixels; under 12 points the division
        // gives 0, so at least 1 is kept.
        const QSize small(std::max(1, int(shown.width() / blurPoints)), std::max(1, int(shown.height() / blurPoints)));
        m_blurred = picture.copy(source).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_blurredRect = mapRectFromItem(frame, shown);
    }
    update();
}

void DrawerGlass::paint(QPainter *painter)
{
    if (m_blurred.isNull())
        return;
    QPainterPath rounded;
    rounded.addRoundedRect(boundingRect(), m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(rounded);
    painter->drawImage(m_blurredRect, m_blurred);
}

void DrawerGlass::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // The cached item belongs to the window being left.
    if (change == ItemSceneChange)
        m_backdrop = nullptr;
    if (change != ItemSceneChange && change != ItemVisibleHasChanged)
        return;
    // The drawer stays loaded while closed: a hidden glass does not look at the picture.
    const bool inWindow = change == ItemSceneChange ? value.window != nullptr : window() != nullptr;
    if (inWindow && isVisible()) {
        m_timer.start();
        // Shows the picture at once instead of after the first interval.
        refresh();
    } else {
        m_timer.stop();
    }
}
