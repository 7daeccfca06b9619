#pragma once
#include "Gestures/BoxHandles.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>

class SessionStore;

// What lies under the mouse on the live picture: a committed box and the handle grabbed.
struct BoxHit {
    QUuid id;
    BoxHandle handle = BoxHandle::Body;
    QRectF rect;
    bool operator==(const BoxHit &) const = default;
};

// The mouse layer's questions about committed boxes. Points are in view coordinates; image is
// the rectangle the fitted picture occupies in the view. Main thread.
namespace BoxHitTest {
// The handles of the selected box win over any other box; among the rest the box drawn last
// wins. Nothing while a box is edited or drawn, and never a box that stands for a sent frame.
[[nodiscard]] std::optional<BoxHit> hitExistingBox(SessionStore &store, QPointF point, const QRectF &image);
// Replaces the rectangle of the first box with that id; an unknown id changes nothing.
void writeBoxRect(SessionStore &store, const QUuid &id, const QRectF &rect);
}
