#pragma once
#include "Gestures/BoxHandles.h"

#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class SessionStore;

// What the mouse layer asks and tells; points are the layer's own. Each is skipped when unset.
struct MouseBoxCallbacks {
    std::function<bool(QPointF point)> onEditDown;             // true: an edit of a box began
    std::function<void(QPointF point, QPointF start)> onDrag;  // a drawing stroke, from start
    std::function<void()> onEnd;                               // the drawing stroke ended
    std::function<void(QPointF point)> onEditMove;
    std::function<void(QPointF point)> onEditEnd;
    std::function<std::optional<BoxHandle>(QPointF point)> onGrip; // what lies under the pointer
    std::function<qint64()> stamp;                             // the session's pointer generation
};

// A transparent layer over the live picture that turns the left mouse button into drawing a
// question box (press on empty picture, drag, release) or moving and resizing a drawn one
// (press on a box or one of its handles). It holds no geometry: it hands raw points to its
// callbacks, sets the pointer shape for what lies under the pointer, writes a trace line for
// every press, and drops the rest of a stroke once the session's pointer generation has moved
// on since the press (the session cancelled it).
class MouseBoxCapture : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QRectF fitted READ fitted WRITE setFitted NOTIFY fittedChanged)
public:
    enum class Stroke { None, Draw, Edit };

    explicit MouseBoxCapture(QQuickItem *parent = nullptr);

    [[nodiscard]] SessionStore *session() const;
    // Binds the callbacks to the session's box editing, with the fitted rectangle at call time.
    void setSession(SessionStore *session);
    [[nodiscard]] QRectF fitted() const { return m_fitted; }
    void setFitted(const QRectF &fitted);
    // Replaces the callbacks; a stroke in progress goes on with the new ones.
    void apply(MouseBoxCallbacks callbacks);

    [[nodiscard]] Stroke stroke() const { return m_stroke; }

    // The pointer shape for what lies under it, hovering or while pressed.
    [[nodiscard]] static Qt::CursorShape hoverShape(std::optional<BoxHandle> handle);
    [[nodiscard]] static Qt::CursorShape pressShape(std::optional<BoxHandle> handle);

Q_SIGNALS:
    void sessionChanged();
    void fittedChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;

private:
    [[nodiscard]] std::optional<BoxHandle> grip(QPointF point) const;
    [[nodiscard]] bool stampCurrent() const;
    void setShape(Qt::CursorShape shape);

    QPointer<SessionStore> m_session;
    QRectF m_fitted;
    MouseBoxCallbacks m_callbacks;
    std::optional<QPointF> m_origin;
    Stroke m_stroke = Stroke::None;
    qint64 m_gestureStamp = 0;
};
