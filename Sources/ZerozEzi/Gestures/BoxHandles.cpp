/*
 * Finds which part of a box a pointer grabs and computes the box that dragging gives. Grabbing is
 * measured in view points, so a handle has the same reach on screen whatever the picture's size,
 * while moving and resizing work on normalised values. The functions keep no state: the handle
 * that hit returns is what a caller passes to resized, and a body grab is meant for moved.
 */
#include "Gestures/BoxHandles.h"

#include "Capture/UnitSpace.h"

#include <algorithm>
#include <cmath>

namespace BoxHandles {

QString toString(BoxHandle handle)
{
    switch (handle) {
    case BoxHandle::Body: return QStringLiteral("body");
    case BoxHandle::NW: return QStringLiteral("nw");
    case BoxHandle::NE: return QStringLiteral("ne");
    case BoxHandle::SW: return QStringLiteral("sw");
    case BoxHandle::SE: return QStringLiteral("se");
    case BoxHandle::N: return QStringLiteral("n");
    case BoxHandle::E: return QStringLiteral("e");
    case BoxHandle::S: return QStringLiteral("s");
    case BoxHandle::W: return QStringLiteral("w");
    }
    return {};
}

std::optional<BoxHandle> fromString(const QString &raw)
{
    // Matching goes through toString, so each word is spelled once; a new handle must be added to
    // this list as well as to that switch.
    for (const BoxHandle handle : {BoxHandle::Body, BoxHandle::NW, BoxHandle::NE, BoxHandle::SW, BoxHandle::SE,
                                   BoxHandle::N, BoxHandle::E, BoxHandle::S, BoxHandle::W}) {
        if (toString(handle) == raw)
            return handle;
    }
    return std::nullopt;
}

namespace {

// These four tests split a handle into edges: a corner owns two, a side handle one and the body
// none.
bool ownsLeft(BoxHandle h) { return h == BoxHandle::NW || h == BoxHandle::SW || h == BoxHandle::W; }
bool ownsRight(BoxHandle h) { return h == BoxHandle::NE || h == BoxHandle::SE || h == BoxHandle::E; }
bool ownsTop(BoxHandle h) { return h == BoxHandle::NW || h == BoxHandle::NE || h == BoxHandle::N; }
bool ownsBottom(BoxHandle h) { return h == BoxHandle::SW || h == BoxHandle::SE || h == BoxHandle::S; }

QPointF inView(QPointF unit, const QRectF &image)
{
    return {image.left() + unit.x() * image.width(), image.top() + unit.y() * image.height()};
}

}

QList<Anchor> anchors(const QRectF &box)
{
    const double midX = box.left() + box.width() / 2;
    const double midY = box.top() + box.height() / 2;
    return {
        {BoxHandle::NW, {box.left(), box.top()}},  {BoxHandle::N, {midX, box.top()}},
        {BoxHandle::NE, {box.right(), box.top()}}, {BoxHandle::E, {box.right(), midY}},
        {BoxHandle::SE, {box.right(), box.bottom()}}, {BoxHandle::S, {midX, box.bottom()}},
        {BoxHandle::SW, {box.left(), box.bottom()}}, {BoxHandle::W, {box.left(), midY}},
    };
}

std::optional<BoxHandle> hit(QPointF point, const QRectF &box, const QRectF &image)
{
    // A picture of a point or less, or a box without area, offers nothing to grab.
    if (!(image.width() > 1 && image.height() > 1) || !(box.width() > 0 && box.height() > 0))
        return std::nullopt;
    const QPointF pointer = inView(point, image);
    std::optional<BoxHandle> nearest;
    double nearestDistance = hitReach;
    for (const auto &[handle, anchor] : anchors(box)) {
        // In a picture 800 points wide, 0.01 across is 8 points, within reach; at 1600 it is 16
        // and misses.
        const QPointF shown = inView(anchor, image);
        const double d = std::hypot(pointer.x() - shown.x(), pointer.y() - shown.y());
        // Strictly nearer, so the earlier anchor keeps a tie.
        if (d <= hitReach && (!nearest || d < nearestDistance)) {
            nearest = handle;
            nearestDistance = d;
        }
    }
    // Handles win over the body, so a press just inside a corner resizes instead of moving. On a
    // very small box they can cover the whole inside.
    if (nearest)
        return nearest;
    const bool inside = point.x() >= box.left() && point.x() <= box.right() && point.y() >= box.top()
                        && point.y() <= box.bottom();
    return inside ? std::optional(BoxHandle::Body) : std::nullopt;
}

QRectF moved(const QRectF &box, double dx, double dy)
{
    const double w = UnitSpace::clampUnit(box.width());
    const double h = UnitSpace::clampUnit(box.height());
    // The upper limit is applied last and depends on the width: left 0.5, width 0.4 and dx 0.3
    // give 0.8, held at 0.6 so that the right edge stops at 1.
    const double x = std::min(std::max(box.left() + dx, 0.0), 1 - w);
    const double y = std::min(std::max(box.top() + dy, 0.0), 1 - h);
    return {x, y, w, h};
}

QRectF resized(const QRectF &box, BoxHandle handle, QPointF to)
{
    // The body owns no edge, so the box goes back unchanged.
    if (handle == BoxHandle::Body)
        return box;
    const double px = UnitSpace::clampUnit(to.x());
    const double py = UnitSpace::clampUnit(to.y());
    double left = box.left();
    double right = box.right();
    double top = box.top();
    double bottom = box.bottom();
    // An edge dragged past its opposite stops minSide short of it and never flips the box. With
    // edges 0.2 and 0.5, dragging w to 0.6 leaves left at 0.469.
    if (ownsLeft(handle))
        left = std::min(px, right - minSide);
    if (ownsRight(handle))
        right = std::max(px, left + minSide);
    if (ownsTop(handle))
        top = std::min(py, bottom - minSide);
    if (ownsBottom(handle))
        bottom = std::max(py, top + minSide);
    // All four edges are limited here, including ones the handle does not own, because the
    // incoming box may reach outside the picture.
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, 1.0);
    bottom = std::min(bottom, 1.0);
    // The limits above can shorten a side again, so it is regrown by moving the dragged edge. A
    // handle that owns neither left nor right, such as n, grows the box to the right.
    if (right - left < minSide) {
        if (ownsLeft(handle))
            left = std::max(right - minSide, 0.0);
        else
            right = std::min(left + minSide, 1.0);
    }
    if (bottom - top < minSide) {
        if (ownsTop(handle))
            top = std::max(bottom - minSide, 0.0);
        else
            bottom = std::min(top + minSide, 1.0);
    }
    // The last floor covers an edge with no room to move: with right at 0.01, dragging w ends at
    // left 0 and width 0.031.
    return {left, top, std::max(right - left, minSide), std::max(bottom - top, minSide)};
}

}
