/*
 * Holds the picture and turns it into a texture only in updatePaintNode, with m_upload carrying
 * the need for a new one from setImage, or a change of window, to the next draw.
 */
#include "Shots/ShotPicture.h"

#include <QQuickWindow>
#include <QSGImageNode>

ShotPicture::ShotPicture(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    connect(this, &QQuickItem::smoothChanged, this, [this] { update(); });
}

void ShotPicture::setImage(const QImage &image)
{
    // Copies of one image share a key and are skipped; an equal picture loaded apart has its own
    // key and is uploaded again.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_upload = true;
    update();
    Q_EMIT imageChanged();
}

void ShotPicture::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Textures belong to one window's renderer.
    if (change == ItemSceneChange)
        m_upload = true;
}

QSGNode *ShotPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    QQuickWindow *win = window();
    if (!win || m_image.isNull() || width() <= 0 || height() <= 0) {
        // The old node is this method's to free, so it is deleted before null is returned.
        delete node;
        m_upload = true;
        return nullptr;
    }
    if (!node) {
        node = win->createImageNode();
        node->setOwnsTexture(true);
        m_upload = true;
    }
    if (m_upload) {
        node->setTexture(win->createTextureFromImage(m_image, QQuickWindow::TextureHasMipmaps));
        m_upload = false;
    }
    const QSGTexture::Filtering filtering = smooth() ? QSGTexture::Linear : QSGTexture::Nearest;
    node->setFiltering(filtering);
    node->setMipmapFiltering(smooth() ? QSGTexture::Linear : QSGTexture::None);
    node->setRect(boundingRect());
    return node;
}
