/*
 * Turns mouse presses, drags and releases on the picture into new, moved or resized question
 * boxes. The stroke in progress lives in the session: boxEdit holds an edit, the draft in the
 * hands state holds a drawing, and mouseDrag is set during both. A press goes to
 * beginBoxEditIfHit; when that returns true, updateBoxEdit and endBoxEdit carry the stroke on,
 * otherwise drag and endDrag do. The work on committed boxes goes through hooks, which the
 * constructor binds to the hit test and to other controllers of the same session.
 */
#include "MouseBoxEdit.h"

#include "Ask/AskPipeline.h"
#include "Capture/BoxSolving.h"
#include "Capture/PinchBoxIntake.h"
#include "Chat/VisualPrompt.h"
#include "Drawer/StagedShot.h"
#include "Gestures/BoxHandles.h"
#include "Gestures/BoxShape.h"
#include "Gestures/MouseBox.h"
#include "Imaging/SentFrameLabel.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <cmath>

namespace {

QString rectText(const QRectF &r)
{
    return QString::asprintf("%.3f,%.3f %.3fx%.3f", r.x(), r.y(), r.width(), r.height());
}

} // namespace

MouseBoxEdit::MouseBoxEdit(SessionStore &store) : SessionController(store)
{
    // The box features are looked up when the mouse acts: some are made after this one.
    m_hooks.hitExistingBox = [this](QPointF point, const QRectF &image) {
        return BoxHitTest::hitExistingBox(this->store(), point, image);
    };
    m_hooks.writeBoxRect = [this](const QUuid &id, const QRectF &rect) { BoxHitTest::writeBoxRect(this->store(), id, rect); };
    m_hooks.addBox = [this](const QRectF &rect, const QString &source) {
        if (auto *intake = this->store().controller<PinchBoxIntake>())
            intake->addBox(rect, source);
    };
    m_hooks.collapseForDraw = [this](const QRectF &rect, bool force) {
        if (auto *intake = this->store().controller<PinchBoxIntake>())
            intake->collapseForDraw(rect, force);
    };
    m_hooks.solveSelected = [this](const QString &userPrompt) {
        if (auto *solving = this->store().controller<BoxSolving>())
            solving->solveSelected(userPrompt);
    };
    m_hooks.stageCommittedBox = [this] {
        if (auto *staged = this->store().controller<StagedShot>())
            staged->stageCommittedBox();
    };
}

// Needs both a hit and a press point that converts to picture units before it changes anything, so
// after a false return the caller can start a drawing from the same press.
bool MouseBoxEdit::beginBoxEditIfHit(QPointF point, QRectF image)
{
    SessionStore &s = store();
    const auto hit = m_hooks.hitExistingBox ? m_hooks.hitExistingBox(point, image) : std::nullopt;
    const auto unit = MouseBox::unitPoint(point, image);
    if (!hit || !unit)
        return false;
    s.hands()->setSelected(hit->id);
    // The press point and the rectangle at the press are kept for the whole edit; updateBoxEdit
    // and the click test in endBoxEdit both measure from them.
    s.picture().boxEdit = SessionPlain::BoxEdit{hit->id, hit->handle, hit->rect, *unit};
    // An edit and a draft exclude each other: the draft goes here, and drag drops boxEdit in turn.
    s.hands()->setDraft(std::nullopt);
    s.picture().mouseDrag = true;
    s.picture().lastMouseDragAt = s.clock().now();
    return true;
}

void MouseBoxEdit::drag(QPointF current, QPointF start, QRectF image)
{
    SessionStore &s = store();
    // With an edit still set, endDrag would end that edit instead of committing the drawing.
    s.picture().boxEdit.reset();
    s.picture().mouseDrag = true;
    s.picture().lastMouseDragAt = s.clock().now();
    const auto rect = MouseBox::normalized(start, current, image);
    // A step that gives no rectangle leaves the previous draft standing, though it still counts as
    // mouse activity above.
    if (!rect)
        return;
    s.hands()->setDraft(rect);
    // The drawer gets out of the way of a box drawn over it.
    if (m_hooks.collapseForDraw)
        m_hooks.collapseForDraw(*rect, false);
}

void MouseBoxEdit::endDrag()
{
    SessionStore &s = store();
    // Passing no release point rules out the click branch, so the box keeps the rectangle last
    // written to it.
    if (s.picture().boxEdit) {
        endBoxEdit(std::nullopt, QRectF());
        return;
    }
    s.picture().mouseDrag = false;
    // Copied before the draft is cleared, because everything below decides on this copy.
    const std::optional<QRectF> draft = s.hands()->draft();
    s.hands()->setDraft(std::nullopt);
    // No draft means the press never became a drawing, so the release counts as a tap on empty
    // picture.
    if (!draft) {
        s.finishDrawChrome();
        dismissChatOnEmptyTap();
        return;
    }
    // BoxShape::normalize has the first say. When it gives nothing, a draft that passes
    // MouseBox::bigEnough is still committed exactly as drawn; failing both, the stroke is treated
    // as an empty tap.
    std::optional<QRectF> committed = BoxShape::normalize(*draft);
    if (!committed && MouseBox::bigEnough(*draft))
        committed = draft;
    s.finishDrawChrome();
    if (!committed) {
        LiveProof::appendLocked(
            QString::asprintf("status mouse too-small %.3fx%.3f\n", draft->width(), draft->height()));
        dismissChatOnEmptyTap();
        return;
    }
    // While watchFire is on, a finished drawing never becomes a box: the image solve is retired,
    // the ask pipeline is told of a mis-touch, and the return comes before addBox.
    if (s.records()->settings().watchFire) {
        s.retireImageSolve();
        if (auto *ask = s.controller<AskPipeline>())
            Q_EMIT ask->misTouchNoted();
        LiveProof::appendLocked(QStringLiteral("status mouse commit blocked watchFire\n"));
        return;
    }
    // Comes before solving or staging, since neither of those hooks is handed the rectangle.
    if (m_hooks.addBox)
        m_hooks.addBox(*committed, QStringLiteral("mouse"));
    LiveProof::appendLocked(QStringLiteral("status mouse commit norm=") + rectText(*committed) + u'\n');
    if (s.records()->settings().boxAutoSend) {
        if (m_hooks.solveSelected)
            m_hooks.solveSelected(VisualPrompt::solveUser);
        s.chat()->setStatusLine(QStringLiteral("框好了，已发送"));
    } else if (m_hooks.stageCommittedBox) {
        m_hooks.stageCommittedBox();
    }
}

void MouseBoxEdit::dismissChatOnEmptyTap()
{
    ChatState &chat = *store().chat();
    if (!chat.chatOpen())
        return;
    chat.setChatOpen(false);
    LiveProof::appendLocked(QStringLiteral("status empty tap dismiss chat\n"));
}

void MouseBoxEdit::updateBoxEdit(QPointF point, QRectF image)
{
    SessionStore &s = store();
    const auto &edit = s.picture().boxEdit;
    // With anchor (0.40, 0.50) and the pointer now at (0.45, 0.48), a body drag shifts startRect
    // by (0.05, -0.02). A handle drag passes the pointer's own position instead of a difference.
    const auto unit = MouseBox::unitPoint(point, image);
    if (!edit || !unit)
        return;
    s.picture().mouseDrag = true;
    s.picture().lastMouseDragAt = s.clock().now();
    // From the start of the edit, not the last step, so rounding never adds up.
    const QRectF rect = edit->handle == BoxHandle::Body
                            ? BoxHandles::moved(edit->startRect, unit->x() - edit->anchor.x(),
                                                unit->y() - edit->anchor.y())
                            : BoxHandles::resized(edit->startRect, edit->handle, *unit);
    if (m_hooks.writeBoxRect)
        m_hooks.writeBoxRect(edit->id, rect);
}

void MouseBoxEdit::endBoxEdit(std::optional<QPointF> point, QRectF image)
{
    SessionStore &s = store();
    if (!s.picture().boxEdit)
        return;
    // Takes the edit out of the session first, so a repeated call stops at the check above; the
    // copy serves the rest of the method.
    const SessionPlain::BoxEdit edit = *std::exchange(s.picture().boxEdit, std::nullopt);
    s.picture().mouseDrag = false;

    const auto unit = point ? MouseBox::unitPoint(*point, image) : std::nullopt;
    // Unit distances are scaled back to view points on each axis. In an 800 x 600 image, a shift
    // of (0.005, 0.01) is 4 and 6 points, about 7.2 in all, and counts as a click; (0.01, 0.01) is
    // 8 and 6, so 10, and does not.
    const bool click = unit && image.width() > 1 && image.height() > 1 &&
                       std::hypot((unit->x() - edit.anchor.x()) * image.width(),
                                  (unit->y() - edit.anchor.y()) * image.height()) < clickReach;
    if (click) {
        // A slight shake during a click does not move the box.
        if (m_hooks.writeBoxRect)
            m_hooks.writeBoxRect(edit.id, edit.startRect);
        LiveProof::appendLocked(QStringLiteral("status box edit click\n"));
        s.chat()->setStatusLine(QStringLiteral("已选中题框"));
        return;
    }
    // The release point is not written to the box; the trace reports the rectangle the box holds
    // now. If the box has gone meanwhile, neither trace nor status is written.
    for (const QuestionBox &box : s.hands()->boxes()) {
        if (box.id != edit.id)
            continue;
        const bool move = edit.handle == BoxHandle::Body;
        LiveProof::appendLocked(QStringLiteral("status box edit ") + (move ? QStringLiteral("move") : QStringLiteral("resize")) +
                                QStringLiteral(" from=") + rectText(edit.startRect) + QStringLiteral(" to=") +
                                rectText(box.rect) + u'\n');
        s.chat()->setStatusLine(move ? QStringLiteral("题框已移动") : QStringLiteral("题框已改大小"));
        return;
    }
}

QList<QuestionBox> MouseBoxEdit::overlayBoxes() const
{
    QList<QuestionBox> shown;
    for (const QuestionBox &box : store().hands()->boxes())
        if (!SentFrameLabel::all.contains(box.label))
            shown.append(box);
    return shown;
}
