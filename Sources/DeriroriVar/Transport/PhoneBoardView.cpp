/*
 * Shows a picture with an optional text plate above it, using two scene graph image nodes under
 * one root. The setters only store the new content, mark it changed and ask for a repaint;
 * updatePaintNode later turns marked content into textures. Qt calls that method on the render
 * thread while the GUI thread is blocked, which is why the shared members need no lock.
 */
#include "Transport/PhoneBoardView.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

namespace {

constexpr int overlayPixelSize = 20;
constexpr int overlayPadding = 12;
constexpr int overlayMargin = 24;

QImage drawOverlay(const QString &text)
{
    QFont font;
    font.setPixelSize(overlayPixelSize);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + 2 * overlayPadding, metrics.height() + 2 * overlayPadding);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    painter.fillPath(plate, QColor(0, 0, 0, 170));
    painter.setFont(font);
    painter.setPen(QColor(0xe8, 0xee, 0xf2));
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    return image;
}

// A node exists only while there is something to show; the picture lies under the text.
void sync(QQuickWindow &window, QSGNode &root, QSGImageNode *&node, const QImage &image, bool below)
{
    if (image.isNull()) {
        if (node) {
            root.removeChildNode(node);
            delete node;
            node = nullptr;
        }
        return;
    }
    if (!node) {
        node = window.createImageNode();
        // The node frees its old texture when a new one is set; otherwise each new picture would
        // leak one.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // Prepending keeps the picture under the text whichever node is created first.
        if (below)
            root.prependChildNode(node);
        else
            root.appendChildNode(node);
    }
    node->setTexture(window.createTextureFromImage(image));
}

}


PhoneBoardView::PhoneBoardView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void PhoneBoardView::setImage(const QImage &image)
{
    m_image = image;
    m_imageChanged = true;
    update();
}

void PhoneBoardView::setStatusOverlay(const std::optional<QString> &text)
{
    if (text == m_overlay)
        return;
    m_overlay = text;
    // Missing and empty text both give a null image, which makes sync() remove the node.
    m_overlayImage = text && !text->isEmpty() ? drawOverlay(*text) : QImage();
    m_overlayChanged = true;
    update();
}

QRectF PhoneBoardView::fitted(QSizeF picture, QSizeF area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    const QSizeF size = picture.scaled(area, Qt::KeepAspectRatio);
    return QRectF(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

QSGNode *PhoneBoardView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QQuickWindow *win = window();
    // The changed flags stay set here, so the content is still uploaded once there is a window.
    if (!win)
        return old;
    QSGNode *root = old;
    // No old root means its child nodes are gone too, so the pointers are cleared and both images
    // are marked for upload again.
    if (!root) {
        root = new QSGNode;
        m_pictureNode = nullptr;
        m_overlayNode = nullptr;
        m_imageChanged = true;
        m_overlayChanged = true;
    }
    if (m_imageChanged)
        sync(*win, *root, m_pictureNode, m_image, true);
    if (m_overlayChanged)
        sync(*win, *root, m_overlayNode, m_overlayImage, false);
    m_imageChanged = false;
    m_overlayChanged = false;
    // Placement is redone on every pass, as the item can be resized without new content.
    const QSizeF area = size();
    if (m_pictureNode)
        m_pictureNode->setRect(fitted(m_image.size(), area));
    if (m_overlayNode) {
        const QSizeF text = m_overlayImage.size();
        // Centred, with its lower edge 24 above the item's: a 200 x 48 plate in 1296 x 729 lands
        // at x 548, y 657.
        m_overlayNode->setRect(QRectF((area.width() - text.width()) / 2,
                                      area.height() - overlayMargin - text.height(), text.width(), text.height()));
    }
    return root;
}
