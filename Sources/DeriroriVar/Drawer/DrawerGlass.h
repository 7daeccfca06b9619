#pragma once
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class LiveFrameView;

// The drawer's frosted backdrop: the part of the board's live picture that lies behind the
// drawer, shrunk and drawn back at full size (which blurs it), in a rounded rectangle of
// corner `radius`. The picture item is found by its objectName (`backdropName`) among the
// window's items and looked at a few times a second while the glass shows; nothing is drawn
// without it.
class DrawerGlass : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QString backdropName READ backdropName WRITE setBackdropName NOTIFY backdropNameChanged)
public:
    explicit DrawerGlass(QQuickItem *parent = nullptr);

    [[nodiscard]] double radius() const { return m_radius; }
    void setRadius(double radius);
    [[nodiscard]] QString backdropName() const { return m_backdropName; }
    void setBackdropName(const QString &name);

    // Takes the picture behind the glass again when it or the glass's place changed.
    Q_INVOKABLE void refresh();

    void paint(QPainter *painter) override;

    // How much smaller than on screen the picture is kept: the blur's width in points.
    static constexpr double blurPoints = 12;
    static constexpr int refreshMs = 250;

Q_SIGNALS:
    void radiusChanged();
    void backdropNameChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    [[nodiscard]] LiveFrameView *backdrop();

    double m_radius = 16;
    QString m_backdropName;
    QPointer<LiveFrameView> m_backdrop;
    QTimer m_timer;
    qint64 m_pictureKey = 0;
    QRectF m_shownInBackdrop;
    QImage m_blurred;     // the shrunk part of the picture
    QRectF m_blurredRect; // where it is drawn, in the glass
};
