/*
 * Draws a picture fitted onto black in the Qt Quick scene graph, with a second image over it and
 * either a status plate or waiting lines. The setters store a value, flag it as changed and call
 * update(); Qt later calls updatePaintNode(), which uploads picture textures again only where
 * flagged. Fixed holder nodes keep the drawing order, and the member node pointers mirror what the
 * holders contain. BoardPicturePush hands a picture to every such view in an item tree, and
 * LiveFrameLog records changes of picture size.
 */
#include "Views/LiveFrameView.h"

#include "DeskShell/PhoneBoardChrome.h"
#include "Support/LiveProof.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>

#include <cmath>

namespace {

// Children of the root, back to front; each holds at most one node.
enum Slot { Back, Picture, Clarity, Status, Title, Waiting, SlotCount };

// The enum value is the child index, which holds because updatePaintNode() appends one holder per
// value in order and never removes a holder.
QSGNode *slot(QSGNode *root, Slot which)
{
    return root->childAtIndex(which);
}

// Deleting an image node frees its texture too, since showImage() gives the node ownership.
void clearSlot(QSGNode *root, Slot which)
{
    QSGNode *holder = slot(root, which);
    while (QSGNode *child = holder->firstChild()) {
        holder->removeChildNode(child);
        delete child;
    }
}

// Holder and pointer are cleared together: showImage() takes a non-null pointer for a live node,
// so one left behind would lead it into freed memory.
template<typename Node>
void drop(QSGNode *root, Slot which, Node *&node)
{
    clearSlot(root, which);
    node = nullptr;
}

// A node is added to the scene only with its texture: a renderer may look at it at once.
void showImage(QQuickWindow &window, QSGNode *root, Slot which, QSGImageNode *&node, const QImage &image,
               bool upload, const QRectF &rect, QSGTexture::Filtering filtering)
{
    const bool fresh = !node;
    if (fresh) {
        node = window.createImageNode();
        node->setOwnsTexture(true);
    }
    // Without upload an existing node keeps its texture, so a resize or a change of filtering
    // sends no pixels again.
    if (fresh || upload)
        node->setTexture(window.createTextureFromImage(image));
    node->setFiltering(filtering);
    node->setRect(rect);
    if (fresh)
        slot(root, which)->appendChildNode(node);
}

struct TextLook {
    int pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    QColor colour = Qt::white;
};

QFont fontOf(const TextLook &look)
{
    QFont font;
    font.setPixelSize(look.pixelSize);
    font.setWeight(look.weight);
    return font;
}

// One line of text, with a rounded plate behind it when plate has a size; drawn at the window's
// pixel ratio so it stays sharp.
QImage textImage(const QString &text, const TextLook &look, double ratio, QSizeF padding = {}, QColor plate = {})
{
    const QFont font = fontOf(look);
    const QFontMetricsF metrics(font);
    // Laid out as drawn, so a line mixing Latin and Chinese gets the height of its fallback font.
    const QSizeF textSize = metrics.boundingRect(QRectF(0, 0, 1e5, 1e5), Qt::AlignLeft | Qt::AlignTop, text).size();
    const QSizeF size(textSize.width() + 2 * padding.width(), textSize.height() + 2 * padding.height());
    // Rounded up so the last column and row are not cut: 100.4 wide at ratio 2 needs 200.8 pixels
    // and gets 201.
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that everything below is drawn in logical units.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The default colour is invalid, which means no plate.
    if (plate.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), size), 12, 12);
        painter.fillPath(path, plate);
    }
    painter.setFont(font);
    painter.setPen(look.colour);
    painter.drawText(QRectF(QPointF(padding.width(), padding.height()), textSize), Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

void placeText(QQuickWindow &window, QSGNode *root, Slot which, QSGImageNode *&node, const QImage &text, QPointF at)
{
    showImage(window, root, which, node, text, true, QRectF(at, text.deviceIndependentSize()), QSGTexture::Linear);
}

} // namespace

const QString LiveFrameView::waitingLine = QStringLiteral("正在等待手机画面…（按 Esc 或关闭窗口返回）");

LiveFrameView::LiveFrameView(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag Qt does not call updatePaintNode().
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void LiveFrameView::setImage(const QImage &image)
{
    // Every call counts as a new picture, with no comparison, so each one costs an upload at the
    // next paint.
    m_image = image;
    m_imageChanged = true;
    update();
}

void LiveFrameView::setClarity(const QImage &clarity)
{
    // The key tells shared image data, not equal pixels: a copy of the same image returns here,
    // while an identical image built anew is uploaded.
    if (clarity.cacheKey() == m_clarity.cacheKey())
        return;
    m_clarity = clarity;
    m_clarityChanged = true;
    update();
}

void LiveFrameView::setStatusOverlay(const std::optional<QString> &text)
{
    if (text == m_overlay)
        return;
    m_overlay = text;
    m_textChanged = true;
    update();
}

// The largest centred rectangle with the picture's proportions. 1080x1920 in 800x600 has ratio
// 0.5625; 600 is less than 800 / 0.5625 = 1422, so the height limits it: 337.5x600 at (231.25, 0).
// A picture without width gets the whole area.
QRectF LiveFrameView::fitted(QSize picture, QSizeF area)
{
    if (picture.width() <= 0)
        return QRectF(QPointF(0, 0), area);
    const double ratio = double(picture.width()) / std::max(picture.height(), 1);
    QSizeF size;
    if (area.height() < area.width() / ratio)
        size = QSizeF(area.height() * ratio, area.height());
    else
        size = QSizeF(area.width(), area.width() / ratio);
    return QRectF(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

// Here s is the number of screen pixels per picture pixel after fitting, and the answer is true
// only above 1.01. 1080x1920 in 800x600 at scale 2 gives min(1.48, 0.625) = 0.625, so false; in
// 1080x1920 at scale 2 it gives 2, so true.
bool LiveFrameView::smooths(QSize picture, QSizeF view, double scale)
{
    const double s = std::min(scale * view.width() / std::max(picture.width(), 1),
                              scale * view.height() / std::max(picture.height(), 1));
    return !(s < 0.999 || std::abs(s - 1) <= 0.01);
}

// Only the window with this object name shows the waiting lines; in others a view without a
// picture stays black.
bool LiveFrameView::showsWaiting() const
{
    const QQuickWindow *win = window();
    return win && win->objectName() == PhoneBoardChrome::identifier;
}

void LiveFrameView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        // The status plate and the waiting lines sit in the middle of the item.
        m_textChanged = true;
        update();
    }
}

void LiveFrameView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Textures belong to the window they were made for, and text is drawn at one pixel ratio, so a
    // change of either makes all of them stale.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) {
        m_imageChanged = m_clarityChanged = m_textChanged = true;
        update();
    }
}

QSGNode *LiveFrameView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    if (!win)
        return old;
    QSGNode *root = old;
    if (!root) {
        root = new QSGNode;
        for (int k = 0; k < SlotCount; ++k)
            root->appendChildNode(new QSGNode);
        // Without an old root the earlier nodes are gone with their scene, so the pointers are
        // only reset, not deleted through.
        m_backNode = nullptr;
        m_pictureNode = m_clarityNode = m_overlayNode = m_titleNode = m_waitingNode = nullptr;
        m_imageChanged = m_clarityChanged = m_textChanged = true;
    }
    const QSizeF area = size();
    const double ratio = win->effectiveDevicePixelRatio();
    const bool hasPicture = !m_image.isNull();

    // Too small to show anything, not even the black.
    if (area.width() <= 1 || area.height() <= 1) {
        drop(root, Back, m_backNode);
        drop(root, Picture, m_pictureNode);
        drop(root, Clarity, m_clarityNode);
        drop(root, Status, m_overlayNode);
        drop(root, Title, m_titleNode);
        drop(root, Waiting, m_waitingNode);
        // The flags stay set so that everything is made anew once the item has grown.
        m_imageChanged = m_clarityChanged = m_textChanged = true;
        return root;
    }

    if (!m_backNode) {
        m_backNode = win->createRectangleNode();
        m_backNode->setColor(Qt::black);
        slot(root, Back)->appendChildNode(m_backNode);
    }
    m_backNode->setRect(QRectF(QPointF(0, 0), area));

    const QRectF place = fitted(m_image.size(), area);
    if (!hasPicture) {
        drop(root, Picture, m_pictureNode);
    } else {
        showImage(*win, root, Picture, m_pictureNode, m_image, m_imageChanged, place,
                  smooths(m_image.size(), area, ratio) ? QSGTexture::Linear : QSGTexture::Nearest);
    }
    // This image takes the picture's rectangle whatever its own size, so the two stay aligned.
    if (!hasPicture || m_clarity.isNull())
        drop(root, Clarity, m_clarityNode);
    else
        showImage(*win, root, Clarity, m_clarityNode, m_clarity, m_clarityChanged, place, QSGTexture::Linear);

    const bool showsStatus = hasPicture && m_overlay && !m_overlay->isEmpty();
    const bool waiting = !hasPicture && showsWaiting();
    // Catches changes that no text flag reports: when the first picture arrives, waiting turns
    // false while its node still exists, and the lines are taken down.
    const bool statusWrong = showsStatus != bool(m_overlayNode);
    const bool waitingWrong = waiting != bool(m_waitingNode);
    if (m_textChanged || statusWrong || waitingWrong) {
        // Status and waiting lines exclude each other, as one needs a picture and the other its
        // absence; all three nodes are dropped and only what applies is rebuilt.
        drop(root, Status, m_overlayNode);
        drop(root, Title, m_titleNode);
        drop(root, Waiting, m_waitingNode);
        if (showsStatus) {
            const QImage plate = textImage(*m_overlay, {28, QFont::DemiBold, Qt::white}, ratio, QSizeF(18, 12.6),
                                           QColor::fromRgbF(0, 0, 0, 0.55f));
            const QSizeF s = plate.deviceIndependentSize();
            placeText(*win, root, Status, m_overlayNode, plate,
                      QPointF((area.width() - s.width()) / 2, (area.height() - s.height()) / 2));
        }
        if (waiting) {
            const QImage title = textImage(PhoneBoardChrome::title(), {24, QFont::Bold, Qt::white}, ratio);
            const QImage line = textImage(waitingLine, {14, QFont::Medium, QColor::fromRgbF(0.72f, 0.72f, 0.72f)}, ratio);
            const double middle = area.height() / 2;
            placeText(*win, root, Title, m_titleNode, title,
                      QPointF((area.width() - title.deviceIndependentSize().width()) / 2, middle - 22));
            placeText(*win, root, Waiting, m_waitingNode, line,
                      QPointF((area.width() - line.deviceIndependentSize().width()) / 2, middle + 14));
        }
    }
    // Qt holds the GUI thread while this method runs, so no setter can raise a flag between its
    // use and this reset.
    m_imageChanged = m_clarityChanged = m_textChanged = false;
    return root;
}

void BoardPicturePush::paint(const QImage &picture, QQuickItem *root, bool display)
{
    if (!root)
        return;
    if (auto *view = qobject_cast<LiveFrameView *>(root)) {
        view->setImage(picture);
        // Asks the window for a frame on top of the update() in setImage(); a view outside a
        // window is skipped.
        if (display && view->window())
            view->window()->requestUpdate();
    }
    // The walk goes on below a view too, so nested views also get the picture.
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        paint(picture, child, display);
}

void LiveFrameLog::note(const std::optional<QImage> &picture)
{
    // An absent picture counts as 0x0, so losing the picture is logged once, and further frames of
    // an unchanged size add nothing.
    const int w = picture ? picture->width() : 0;
    const int h = picture ? picture->height() : 0;
    if (w == m_lastW && h == m_lastH)
        return;
    m_lastW = w;
    m_lastH = h;
    LiveProof::appendLocked(QStringLiteral("status liveframe %1x%2\n").arg(w).arg(h));
}
