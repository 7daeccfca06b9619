#pragma once
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QSGImageNode;
class QSGRectangleNode;

// The live picture: black over the whole item, the picture aspect-fit and centred, a sharper
// still stretched exactly over it, and an optional status text on a dark plate in the middle.
// Without a picture the phone board's own window shows a waiting notice; anywhere else only
// black. Each new picture is uploaded once as a texture when the window next draws; nothing of
// it passes through QML. The item takes no mouse input.
class LiveFrameView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LiveFrameView(QQuickItem *parent = nullptr);

    [[nodiscard]] QImage image() const { return m_image; }
    void setImage(const QImage &image);
    [[nodiscard]] QImage clarity() const { return m_clarity; }
    void setClarity(const QImage &clarity);
    [[nodiscard]] std::optional<QString> statusOverlay() const { return m_overlay; }
    void setStatusOverlay(const std::optional<QString> &text);

    // Where a picture of the given pixel size lands in the area: as large as fits, centred; the
    // whole area without a picture. Height 0 counts as 1. 1280 x 720 in 900 x 720 -> 900 x
    // 506.25 at y 106.875; 3 x 4 in 400 x 300 -> 225 x 300 at x 87.5.
    [[nodiscard]] static QRectF fitted(QSize picture, QSizeF area);
    // Whether the picture is smoothed when drawn: only when enlarged on screen. scale is the
    // window's device pixel ratio; within 0.01 of pixel for pixel counts as not enlarged.
    // (1920 x 1080, 960 x 540, 2) -> false; (1280 x 720, 960 x 540, 2) -> true.
    [[nodiscard]] static bool smooths(QSize picture, QSizeF view, double scale);

    static const QString waitingLine; // "正在等待手机画面…（按 Esc 或关闭窗口返回）"

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    [[nodiscard]] bool showsWaiting() const;

    QImage m_image;
    QImage m_clarity;
    std::optional<QString> m_overlay;
    bool m_imageChanged = false;
    bool m_clarityChanged = false;
    bool m_textChanged = false;
    // Render side, reached only in updatePaintNode.
    QSGRectangleNode *m_backNode = nullptr;
    QSGImageNode *m_pictureNode = nullptr;
    QSGImageNode *m_clarityNode = nullptr;
    QSGImageNode *m_overlayNode = nullptr;
    QSGImageNode *m_titleNode = nullptr;
    QSGImageNode *m_waitingNode = nullptr;
};

// Hands a picture to every live picture item under root at once (root included, depth first),
// leaving their still and status text alone. In a scene graph nothing draws outside the
// window's own pass, so display only asks that window for its next frame straight away.
namespace BoardPicturePush {
void paint(const QImage &picture, QQuickItem *root, bool display);
}

// Writes "status liveframe <w>x<h>" when the size of the shown picture changes (0x0 for none);
// the first note always writes. One per board.
class LiveFrameLog
{
public:
    void note(const std::optional<QImage> &picture);

private:
    int m_lastW = -1;
    int m_lastH = -1;
};
