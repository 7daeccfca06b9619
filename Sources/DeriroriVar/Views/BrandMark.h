#pragma once
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The logo of BrandMarkImage fitted into the item (aspect kept) and clipped to a rounded
// square of corner radius cornerRatio x side (0.5: a circle); without a logo the rounded
// square is filled blue. `found` says a logo is shown, so a host can draw its own stand-in.
// The logo is looked up when the item is made and each time it is shown again.
class BrandMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double cornerRatio READ cornerRatio WRITE setCornerRatio NOTIFY cornerRatioChanged)
    Q_PROPERTY(bool found READ found NOTIFY foundChanged)
public:
    explicit BrandMark(QQuickItem *parent = nullptr);

    [[nodiscard]] double cornerRatio() const { return m_cornerRatio; }
    void setCornerRatio(double ratio);
    [[nodiscard]] bool found() const { return m_logo.has_value(); }

    void paint(QPainter *painter) override;

    // The logo fitted into box and clipped to its rounded square, or the blue square.
    static void draw(QPainter &painter, const QRectF &box, const std::optional<QImage> &logo, double cornerRatio);
    // sRGB (0.12, 0.45, 0.95).
    [[nodiscard]] static QColor fallbackFill();

Q_SIGNALS:
    void cornerRatioChanged();
    void foundChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void lookUp();

    double m_cornerRatio = 0.22;
    std::optional<QImage> m_logo;
};
