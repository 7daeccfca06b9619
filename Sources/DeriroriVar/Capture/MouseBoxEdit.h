#pragma once
#include "Capture/BoxHitTest.h"
#include "Gestures/BoxHandles.h"
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QUuid>

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

// A committed box under the pointer: which, the handle grabbed, and its rectangle.
using MouseBoxHit = BoxHit;

// The box operations the mouse uses that the box features own: the hit test, writing an edited
// rectangle back, committing a box, getting the drawer out of the way of a drawing, and what a
// committed box goes on to. Each is called only when set; the owners bind them.
struct MouseBoxHooks {
    std::function<std::optional<MouseBoxHit>(QPointF point, const QRectF &image)> hitExistingBox;
    std::function<void(const QUuid &id, const QRectF &rect)> writeBoxRect;
    std::function<void(const QRectF &rect, const QString &source)> addBox;
    std::function<void(const QRectF &rect, bool force)> collapseForDraw;
    std::function<void(const QString &userPrompt)> solveSelected;
    std::function<void()> stageCommittedBox;
};

// Framing a question with the mouse on the board's picture, and moving or resizing a framed
// box. The board's mouse layer calls these with view points and the rectangle the fitted
// picture occupies in the view (the image rectangle); the session keeps everything
// normalised to the picture. A drag draws a draft that becomes the question box on release;
// a press on a box edits it from where the press began, so the box follows the pointer
// without drifting.
class MouseBoxEdit : public SessionController {
    Q_OBJECT
public:
    explicit MouseBoxEdit(SessionStore &store);

    // Mouse down: true when a box or one of its handles was hit and an edit began.
    Q_INVOKABLE bool beginBoxEditIfHit(QPointF point, QRectF image);
    // Every step of a drawing drag.
    Q_INVOKABLE void drag(QPointF current, QPointF start, QRectF image);
    // Mouse up after drawing (or after an edit, which it ends without a click).
    Q_INVOKABLE void endDrag();
    // Every step of an edit drag.
    Q_INVOKABLE void updateBoxEdit(QPointF point, QRectF image);
    // Mouse up after an edit; a release within 9 points of the press is a click, which puts
    // the box back exactly where it was.
    void endBoxEdit(std::optional<QPointF> point, QRectF image);
    Q_INVOKABLE void endBoxEditAt(QPointF point, QRectF image) { endBoxEdit(point, image); }

    // The boxes the board draws: those that stand for a whole sent frame are left out.
    [[nodiscard]] QList<QuestionBox> overlayBoxes() const;

    [[nodiscard]] MouseBoxHooks &hooks() { return m_hooks; }

    // Below this distance in view points a release counts as a click.
    static constexpr double clickReach = 9;

private:
    void dismissChatOnEmptyTap();

    MouseBoxHooks m_hooks;
};
