#pragma once
#include <QImage>
#include <QQuickItem>
#include <QString>
#include <optional>

class QSGImageNode;

// The phone board's picture, fitted into the item with its proportions kept on black, and an
// optional one-line status text over its lower edge. Each new picture is uploaded once as a
// texture when the window next draws.
class PhoneBoardView : public QQuickItem
{
    Q_OBJECT
public:
    explicit PhoneBoardView(QQuickItem *parent = nullptr);

    [[nodiscard]] QImage image() const { return m_image; }
    void setImage(const QImage &image);
    [[nodiscard]] std::optional<QString> statusOverlay() const { return m_overlay; }
    void setStatusOverlay(const std::optional<QString> &text);
    // Where the picture lands inside the item: centred, as large as fits. 16:9 in 1296 x 729 ->
    // the whole item; 4:3 in 1296 x 729 -> 972 x 729 at x 162.
    [[nodiscard]] static QRectF fitted(QSizeF picture, QSizeF area);

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    QImage m_image;
    bool m_imageChanged = false;
    std::optional<QString> m_overlay;
    QImage m_overlayImage; // the text drawn once per change
    bool m_overlayChanged = false;
    // Render side, reached only in updatePaintNode.
    QSGImageNode *m_pictureNode = nullptr;
    QSGImageNode *m_overlayNode = nullptr;
};
