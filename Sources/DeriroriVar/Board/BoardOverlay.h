#pragma once
#include "Capture/PaperQuad.h"
#include "Gestures/Hand21.h"
#include "Gestures/LaserPointer.h"
#include "Records/QuestionBox.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

class QPainter;
class QQuickPaintedItem;
class SessionStore;

// Everything the overlay draws in one pass, normalised to the picture.
struct OverlayScene {
    std::optional<PaperQuad> paper; // only while a camera picture is shown
    QList<QuestionBox> boxes;       // in drawing order; none while a new box hides them
    std::optional<QUuid> selected;
    std::optional<QRectF> draft;
    QList<Hand21> hands;
    QList<HandJoint> activeCorners; // the gesture engine's corners of a pinch draft
    bool mouseDrag = false;
    std::optional<LaserPoint> laser;
    QList<LaserTrailSample> trail;
};

// The drawing over the live picture, back to front: the paper outline, the question boxes with
// their label badges (handles on the selected one), the draft box, the hands, the draft's two
// corner dots and the finger laser. Every element is placed through the fitted rectangle, so it
// lines up with the picture. Transparent, takes no mouse input, repainted whenever what it
// reads changes.
class BoardOverlay : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QRectF fitted READ fitted WRITE setFitted NOTIFY fittedChanged)
public:
    explicit BoardOverlay(QQuickItem *parent = nullptr);

    [[nodiscard]] SessionStore *session() const;
    void setSession(SessionStore *session);
    [[nodiscard]] QRectF fitted() const { return m_fitted; }
    void setFitted(const QRectF &fitted);

    [[nodiscard]] OverlayScene scene() const;
    // Only what moves with every frame (draft, hands, corners, laser); paper and boxes stay empty.
    [[nodiscard]] OverlayScene movingScene() const;

    // The two draft corner dots in view points: the engine's pinch corners unless the mouse
    // draws, else the corners held by two pinching hands, else the draft's top-left and
    // bottom-right.
    [[nodiscard]] static std::array<QPointF, 2> draftCornerPoints(const OverlayScene &scene, const QRectF &rect,
                                                                  const QRectF &image);
    // A label badge of the given text size over a box (view points), kept inside the picture:
    // just above the box, moved down to the picture's top, left of its right edge, above its
    // bottom, and never left of its left edge.
    [[nodiscard]] static QRectF badgeRect(QSizeF text, const QRectF &box, const QRectF &picture);

Q_SIGNALS:
    void sessionChanged();
    void fittedChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void frameMaybeChanged();
    void repaintAll();
    void placeMoving();

    QPointer<SessionStore> m_session;
    QRectF m_fitted;
    bool m_hasFrame = false;
    QQuickPaintedItem *m_standing = nullptr; // children: paper and boxes
    QQuickPaintedItem *m_moving = nullptr;   // draft, hands, corner dots and laser
    QPointF m_movingAt;
};
