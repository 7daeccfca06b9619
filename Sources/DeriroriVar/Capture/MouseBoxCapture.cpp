/*
 * Turns left-button strokes and hovering over the picture into calls on a set of callbacks, which
 * setSession wires to the session's box editing. A press chooses the stroke: Edit if the editor
 * takes the point, otherwise Draw from that point. Moves and the release follow that choice, but
 * only while the stamp taken at the press still equals the session's pointer generation. The
 * cursor shape follows the handle under the pointer, with hovering in charge only between strokes.
 */
#include "Capture/MouseBoxCapture.h"

#include "Capture/BoxHitTest.h"
#include "Capture/MouseBoxEdit.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>

MouseBoxCapture::MouseBoxCapture(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
}

void MouseBoxCapture::setFitted(const QRectF &fitted)
{
    if (m_fitted == fitted)
        return;
    m_fitted = fitted;
    Q_EMIT fittedChanged();
}

void MouseBoxCapture::apply(MouseBoxCallbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

void MouseBoxCapture::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    // With no session the callbacks stay empty, which is why each use below tests its callback
    // first.
    MouseBoxCallbacks callbacks;
    if (session) {
        // Looked up at every call: the session outlives the board, its box editing may not be made yet.
        QPointer<SessionStore> guard(session);
        const auto editor = [guard] { return guard ? guard->controller<MouseBoxEdit>() : nullptr; };
        // Answers false while there is no editor, so the press becomes a drawing stroke. m_fitted
        // is read at each call, so a resized picture needs no new wiring.
        callbacks.onEditDown = [this, editor](QPointF p) {
            MouseBoxEdit *edit = editor();
            return edit && edit->beginBoxEditIfHit(p, m_fitted);
        };
        callbacks.onDrag = [this, editor](QPointF p, QPointF start) {
            if (MouseBoxEdit *edit = editor())
                edit->drag(p, start, m_fitted);
        };
        callbacks.onEnd = [editor] {
            if (MouseBoxEdit *edit = editor())
                edit->endDrag();
        };
        callbacks.onEditMove = [this, editor](QPointF p) {
            if (MouseBoxEdit *edit = editor())
                edit->updateBoxEdit(p, m_fitted);
        };
        callbacks.onEditEnd = [this, editor](QPointF p) {
            if (MouseBoxEdit *edit = editor())
                edit->endBoxEdit(p, m_fitted);
        };
        callbacks.onGrip = [this, guard](QPointF p) -> std::optional<BoxHandle> {
            if (!guard)
                return std::nullopt;
            // A running edit answers with its own handle wherever the pointer is, so the cursor
            // keeps its shape when the pointer leaves the box.
            if (const auto &edit = guard->picture().boxEdit)
                return edit->handle;
            const auto hit = BoxHitTest::hitExistingBox(*guard, p, m_fitted);
            return hit ? std::optional(hit->handle) : std::nullopt;
        };
        callbacks.stamp = [guard]() -> qint64 { return guard ? guard->picture().pointerGeneration : 0; };
    }
    apply(std::move(callbacks));
    Q_EMIT sessionChanged();
}

Qt::CursorShape MouseBoxCapture::hoverShape(std::optional<BoxHandle> handle)
{
    // Only the body differs between hovering and pressing: open hand, then closed hand.
    if (handle == BoxHandle::Body)
        return Qt::OpenHandCursor;
    return pressShape(handle);
}

Qt::CursorShape MouseBoxCapture::pressShape(std::optional<BoxHandle> handle)
{
    if (!handle)
        return Qt::ArrowCursor;
    switch (*handle) {
    case BoxHandle::Body:
        return Qt::ClosedHandCursor;
    case BoxHandle::NW:
    case BoxHandle::NE:
    case BoxHandle::SW:
    case BoxHandle::SE:
        return Qt::CrossCursor;
    case BoxHandle::N:
    case BoxHandle::S:
        return Qt::SizeVerCursor;
    case BoxHandle::E:
    case BoxHandle::W:
        return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

std::optional<BoxHandle> MouseBoxCapture::grip(QPointF point) const
{
    return m_callbacks.onGrip ? m_callbacks.onGrip(point) : std::nullopt;
}

bool MouseBoxCapture::stampCurrent() const
{
    // If the press saw generation 4 and the session now stands at 5, the rest of the stroke is
    // ignored until a new press. Without a stamp callback nothing counts as current.
    return m_callbacks.stamp && m_callbacks.stamp() == m_gestureStamp;
}

void MouseBoxCapture::setShape(Qt::CursorShape shape)
{
    if (cursor().shape() != shape)
        setCursor(QCursor(shape));
}

void MouseBoxCapture::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Keys go to the board from here on, as after any click on the picture.
    forceActiveFocus(Qt::MouseFocusReason);
    const QPointF point = event->position();
    const QQuickWindow *win = window();
    const bool key = win && win->isActive();
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    LiveProof::appendLocked(QStringLiteral("status mouse down key=%1 active=%2\n").arg(key ? 1 : 0).arg(active ? 1 : 0));
    // Taken before the callbacks run, so the stroke belongs to the generation in force when the
    // button went down.
    m_gestureStamp = m_callbacks.stamp ? m_callbacks.stamp() : 0;
    // Every press starts over, whatever stroke was in progress.
    if (m_callbacks.onEditDown && m_callbacks.onEditDown(point)) {
        m_stroke = Stroke::Edit;
        m_origin.reset();
        setShape(pressShape(grip(point)));
        return;
    }
    m_stroke = Stroke::Draw;
    m_origin = point;
    // A drag of no length starts the drawing at once, before the mouse has moved.
    if (m_callbacks.onDrag)
        m_callbacks.onDrag(point, point);
}

void MouseBoxCapture::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!stampCurrent())
        return;
    const QPointF point = event->position();
    switch (m_stroke) {
    case Stroke::None:
        break;
    case Stroke::Draw:
        if (m_origin && m_callbacks.onDrag)
            m_callbacks.onDrag(point, *m_origin);
        break;
    case Stroke::Edit:
        if (m_callbacks.onEditMove)
            m_callbacks.onEditMove(point);
        setShape(pressShape(grip(point)));
        break;
    }
}

void MouseBoxCapture::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const QPointF point = event->position();
    // Both are cleared before the stamp test: a stale release calls no callback, yet it must end
    // the stroke, or hovering would stay blocked.
    const Stroke stroke = std::exchange(m_stroke, Stroke::None);
    const std::optional<QPointF> origin = std::exchange(m_origin, std::nullopt);
    if (!stampCurrent())
        return;
    switch (stroke) {
    case Stroke::None:
        break;
    case Stroke::Draw:
        // The release point is sent as a last drag because onEnd carries no point.
        if (origin && m_callbacks.onDrag)
            m_callbacks.onDrag(point, *origin);
        if (m_callbacks.onEnd)
            m_callbacks.onEnd();
        break;
    case Stroke::Edit:
        if (m_callbacks.onEditMove)
            m_callbacks.onEditMove(point);
        if (m_callbacks.onEditEnd)
            m_callbacks.onEditEnd(point);
        break;
    }
    // The arrow stands until the next hover move asks again what lies under the pointer.
    setShape(Qt::ArrowCursor);
}

void MouseBoxCapture::hoverMoveEvent(QHoverEvent *event)
{
    // Left ignored so that items beneath can receive the hover too.
    event->ignore();
    if (m_stroke == Stroke::None)
        setShape(hoverShape(grip(event->position())));
}

void MouseBoxCapture::hoverLeaveEvent(QHoverEvent *event)
{
    event->ignore();
    // During a stroke the pressed shape stays, even when the pointer leaves the item.
    if (m_stroke == Stroke::None)
        setShape(Qt::ArrowCursor);
}

SessionStore *MouseBoxCapture::session() const
{
    return m_session;
}

// Compiled here, where the types its properties name are complete.
#include "moc_MouseBoxCapture.cpp"
