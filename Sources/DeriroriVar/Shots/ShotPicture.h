#pragma once
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QSGImageNode;

// A chat shot's picture stretched over the whole item: smoothed (with mipmaps where the
// renderer has them) while `smooth` is on, drawn pixel for pixel with the nearest texel while
// it is off. A new picture is uploaded once as a texture when the window next draws.
class ShotPicture : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
public:
    explicit ShotPicture(QQuickItem *parent = nullptr);

    [[nodiscard]] QImage image() const { return m_image; }
    void setImage(const QImage &image);

Q_SIGNALS:
    void imageChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QImage m_image;
    bool m_upload = false;
};
