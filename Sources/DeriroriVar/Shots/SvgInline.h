#pragma once
#include <QColor>
#include <QImage>
#include <QMutex>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QSvgRenderer;

// One SVG drawing from a model reply drawn in place: the canvas colour over the whole item and
// the drawing on it, either filling the item (proportions kept, centred) or at its own size, at
// most as wide as the item, from the top-left corner. The drawing is only read: it never runs
// script, never fetches an address, never reads a file, and is never drawn larger than the item
// however large it says it is. An update with the same drawing, canvas and fill rule does no
// work; taps and help texts belong to the caller.
class SvgInline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString svg READ svg WRITE setSvg NOTIFY svgChanged)
    // A colour text ("#0D1117"); not a colour: nothing is painted under the drawing.
    Q_PROPERTY(QString canvas READ canvas WRITE setCanvas NOTIFY canvasChanged)
    Q_PROPERTY(bool fillFrame READ fillFrame WRITE setFillFrame NOTIFY fillFrameChanged)
    // The background callers give drawings.
    Q_PROPERTY(QString pageFill READ pageFill CONSTANT)
    // How many times a drawing was read; an update that changes nothing leaves it.
    Q_PROPERTY(int loads READ loads NOTIFY loaded)
public:
    explicit SvgInline(QQuickItem *parent = nullptr);
    ~SvgInline() override;

    [[nodiscard]] QString svg() const { return m_svg; }
    void setSvg(const QString &svg);
    [[nodiscard]] QString canvas() const { return m_canvas; }
    void setCanvas(const QString &canvas);
    [[nodiscard]] bool fillFrame() const { return m_fillFrame; }
    void setFillFrame(bool fillFrame);
    [[nodiscard]] static QString pageFill();
    [[nodiscard]] int loads() const { return m_loads; }

    void paint(QPainter *painter) override;

    // The canvas, "1" or "0" for the fill rule, and the drawing, a line feed apart.
    [[nodiscard]] static QString contentKey(const QString &svg, const QString &canvas, bool fillFrame);
    // Every reference to something outside the drawing (a file, an address) emptied, so that a
    // reply never makes the desk read a file or fetch: href="file:///x.png" -> href="".
    [[nodiscard]] static QString withoutOutsideReferences(const QString &svg);
    // Where a drawing of this size goes in a view: filling, the largest centred rectangle of its
    // shape; else its own size, narrowed to the view's width with its shape kept, at the top-left.
    // An unknown size (empty) fills the view, or takes its width at 0.62 of it in height.
    [[nodiscard]] static QRectF placement(const QSizeF &drawing, const QSizeF &view, bool fillFrame);

Q_SIGNALS:
    void svgChanged();
    void canvasChanged();
    void fillFrameChanged();
    void loaded();

protected:
    void updatePolish() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void inputChanged();
    void redraw(const QSize &pixels, qreal ratio);

    QString m_svg;
    QString m_canvas;
    bool m_fillFrame = false;
    QString m_last; // the content key read last
    int m_loads = 0;
    // The drawing as read last; read and drawn on the main thread only.
    std::unique_ptr<QSvgRenderer> m_renderer;
    QColor m_canvasColour;
    QSizeF m_drawingSize;
    bool m_drawnFilling = false;
    // The finished picture paint() shows; paint() runs on the scene graph's thread.
    QMutex m_pictureLock;
    QImage m_picture;
};
