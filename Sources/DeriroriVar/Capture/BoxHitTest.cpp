/*
 * Finds the committed box and handle under a point of the live picture, and writes a changed
 * rectangle back into the session's box list. The lookup first turns the view point into the
 * picture's unit coordinates, then asks the selected box's edge and corner handles, then every
 * other candidate from the top down. Neither function keeps state of its own.
 */
#include "Capture/BoxHitTest.h"

#include "Gestures/MouseBox.h"
#include "Imaging/SentFrameLabel.h"
#include "Session/SessionStore.h"

std::optional<BoxHit> BoxHitTest::hitExistingBox(SessionStore &store, QPointF point, const QRectF &image)
{
    const HandsState &hands = *store.hands();
    if (store.picture().boxEdit || hands.draft() || hands.drawHidesBoxes())
        return std::nullopt;
    const std::optional<QPointF> unit = MouseBox::unitPoint(point, image);
    if (!unit)
        return std::nullopt;
    const QList<QuestionBox> &boxes = hands.boxes();
    if (const std::optional<QUuid> selected = hands.selected()) {
        for (const QuestionBox &box : boxes) {
            if (box.id != *selected || SentFrameLabel::all.contains(box.label))
                continue;
            // Only a handle of the selected box beats the others: its body may lie under
            // another box's handle.
            const std::optional<BoxHandle> handle = BoxHandles::hit(*unit, box.rect, image);
            if (handle && *handle != BoxHandle::Body)
                return BoxHit{box.id, *handle, box.rect};
            // A hit on the selected box's body decides nothing here: the loop below judges it in
            // list order with the rest.
            break;
        }
    }
    // Runs from the end, so with overlapping boxes A, B in the list, B is returned.
    for (auto it = boxes.crbegin(); it != boxes.crend(); ++it) {
        if (SentFrameLabel::all.contains(it->label))
            continue;
        if (const std::optional<BoxHandle> handle = BoxHandles::hit(*unit, it->rect, image))
            return BoxHit{it->id, *handle, it->rect};
    }
    return std::nullopt;
}

void BoxHitTest::writeBoxRect(SessionStore &store, const QUuid &id, const QRectF &rect)
{
    QList<QuestionBox> boxes = store.hands()->boxes();
    for (QuestionBox &box : boxes) {
        if (box.id == id) {
            box.rect = rect;
            store.hands()->setBoxes(boxes);
            return;
        }
    }
}
