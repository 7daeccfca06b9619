/*
 * Checks the geometry of drawing, shaping and dragging a box on a picture, along with two small
 * display policies. Mouse points in the view are first turned into fractions of the picture from 0
 * to 1. Normalising, padding, moving and resizing then work in those fractions, and hit testing
 * scales back to view points so that the reach of a handle does not depend on picture size.
 * Results are compared with a tolerance where rounding can enter.
 */
#include "Gestures/BoxEvent.h"
#include "Gestures/BoxHandles.h"
#include "Gestures/BoxShape.h"
#include "Gestures/ChatPopupPolicy.h"
#include "Gestures/DrawChrome.h"
#include "Gestures/MouseBox.h"
#include "Support/Geometry.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// A picture drawn 1024 points square at (100, 50): multiples of 1/1024 map to whole points.
const QRectF shown(100, 50, 1024, 1024);

// Turns a distance inside the picture into a fraction; the picture's origin is not involved.
double units(double points) { return points / 1024; }

void expectNear(const std::optional<QRectF> &actual, const std::optional<QRectF> &expected)
{
    // Stops before the dereference below when only one side has a value. It leaves just this
    // helper, so the caller's loop goes on with the next row.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (actual) {
        EXPECT_TRUE(GeometryNear::near(*actual, *expected));
    }
}

}

TEST(BoxEvent, EqualityByKindAndRectangle)
{
    const QRectF box(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(BoxEvent::draft(box), BoxEvent::draft(box));
    EXPECT_NE(BoxEvent::draft(box), BoxEvent::commit(box));
    EXPECT_NE(BoxEvent::commit(box), BoxEvent::commit(box.adjusted(0, 0, 0.1, 0)));
    // A cancel carries no meaningful rectangle, so equality ignores it for that kind.
    EXPECT_EQ(BoxEvent::cancel(), (BoxEvent{BoxEvent::Kind::Cancel, box}));
}

TEST(MouseBox, NormalisesDragsOverThePicture)
{
    struct Case { const char *name; QPointF from, to; QRectF image; std::optional<QRectF> expected; };
    // The origin comes off before scaling: x = 356 gives (356 - 100) / 1024 = 0.25. The direction
    // of the drag does not matter. Points outside are clamped, so 2000 becomes 1 and -40 becomes
    // 0, and a NaN coordinate becomes 0. A picture 1 point wide or tall gives no box.
    const Case cases[] = {
        {"top-left to bottom-right", {356, 306}, {612, 562}, shown, QRectF(0.25, 0.25, 0.25, 0.25)},
        {"bottom-right to top-left", {612, 562}, {356, 306}, shown, QRectF(0.25, 0.25, 0.25, 0.25)},
        {"bottom-left to top-right", {356, 562}, {612, 306}, shown, QRectF(0.25, 0.25, 0.25, 0.25)},
        {"leaves the picture", {356, 306}, {2000, -40}, shown, QRectF(0.25, 0, 0.75, 0.25)},
        {"picture 1 point wide", {0, 0}, {1, 1}, {0, 0, 1, 500}, std::nullopt},
        {"picture 1 point tall", {0, 0}, {1, 1}, {0, 0, 500, 1}, std::nullopt},
        {"NaN point clamps to the edge", {notANumber, 306}, {612, 562}, shown, QRectF(0, 0.25, 0.5, 0.25)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(MouseBox::normalized(c.from, c.to, c.image), c.expected);
    }
    EXPECT_EQ(MouseBox::unitPoint({612, 306}, shown), QPointF(0.5, 0.25));
    EXPECT_EQ(MouseBox::unitPoint({612, 306}, {0, 0, 1, 1}), std::nullopt);
    // Both sides must be greater than 0.03; exactly 0.03 is too small.
    EXPECT_TRUE(MouseBox::bigEnough({0, 0, 0.031, 0.031}));
    EXPECT_FALSE(MouseBox::bigEnough({0, 0, 0.03, 0.5}));
    EXPECT_FALSE(MouseBox::bigEnough({0, 0, 0.5, 0.03}));
}

TEST(BoxShape, Normalize)
{
    struct Case { const char *name; QRectF raw; std::optional<QRectF> expected; };
    // A box is dropped when both sides are under 0.06; one longer side is enough to keep it. A
    // short side then grows about its middle: height 0.01 at 0.4 has its middle at 0.405, so 0.03
    // starts at 0.39. Shifting into the picture follows the growth, which is why the thin box at
    // the top edge ends at y = 0 rather than -0.01.
    const Case cases[] = {
        {"both sides under 0.06", {0.4, 0.4, 0.059, 0.059}, std::nullopt},
        {"thin box gets height 0.03 on its middle", {0.4, 0.4, 0.06, 0.01}, QRectF(0.4, 0.39, 0.06, 0.03)},
        {"narrow box gets width 0.04 on its middle", {0.5, 0.2, 0.01, 0.3}, QRectF(0.485, 0.2, 0.04, 0.3)},
        {"left of the picture shifts right", {-0.05, 0.3, 0.2, 0.2}, QRectF(0, 0.3, 0.2, 0.2)},
        {"past the bottom shifts up", {0.3, 0.9, 0.2, 0.2}, QRectF(0.3, 0.8, 0.2, 0.2)},
        {"corners in any order", {0.5, 0.6, -0.2, -0.3}, QRectF(0.3, 0.3, 0.2, 0.3)},
        {"larger than the picture is cut at the left", {-0.1, 0.2, 1.3, 0.2}, QRectF(0, 0.2, 1, 0.2)},
        {"thin box at the top edge", {0.2, 0, 0.3, 0.01}, QRectF(0.2, 0, 0.3, 0.03)},
        {"NaN size", {0.2, 0.2, notANumber, 0.3}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(BoxShape::normalize(c.raw), c.expected);
    }
}

TEST(BoxShape, Padding)
{
    // The padding is 15% of the side, held between 0.006 and 0.04: 0.2 gives 0.03, while 0.5 would
    // give 0.075 and is cut to 0.04.
    EXPECT_DOUBLE_EQ(BoxShape::pad(0.01), 0.006);
    EXPECT_DOUBLE_EQ(BoxShape::pad(0.2), 0.03);
    EXPECT_DOUBLE_EQ(BoxShape::pad(0.5), 0.04);

    struct Case { const char *name; QRectF box; QRectF expected; };
    // Each axis is padded by its own side and then cut at the picture's edge. For the box at x =
    // 1.5 the cut would leave a negative width, so 0.01 is kept instead.
    const Case cases[] = {
        {"narrow box pads the least", {0.5, 0.5, 0.01, 0.2}, {0.494, 0.47, 0.022, 0.26}},
        {"wide box pads the most", {0.2, 0.2, 0.5, 0.5}, {0.16, 0.16, 0.58, 0.58}},
        {"left edge not padded past 0", {0, 0.5, 0.2, 0.2}, {0, 0.47, 0.23, 0.26}},
        {"bottom-right corner", {0.8, 0.8, 0.2, 0.2}, {0.77, 0.77, 0.23, 0.23}},
        {"box outside keeps a sliver", {1.5, 0.5, 0.1, 0.1}, {1.485, 0.485, 0.01, 0.13}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GeometryNear::near(BoxShape::padded(c.box), c.expected));
    }
}

TEST(BoxHandles, AnchorsClockwiseFromTopLeft)
{
    const auto anchors = BoxHandles::anchors({0.2, 0.4, 0.4, 0.2});
    // The order is part of the contract, because hit testing settles equal distances by it.
    const QList<BoxHandles::Anchor> expected{
        {BoxHandle::NW, {0.2, 0.4}}, {BoxHandle::N, {0.4, 0.4}},  {BoxHandle::NE, {0.6, 0.4}},
        {BoxHandle::E, {0.6, 0.5}},  {BoxHandle::SE, {0.6, 0.6}}, {BoxHandle::S, {0.4, 0.6}},
        {BoxHandle::SW, {0.2, 0.6}}, {BoxHandle::W, {0.2, 0.5}},
    };
    ASSERT_EQ(anchors.size(), expected.size());
    for (qsizetype i = 0; i < anchors.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(anchors.at(i).first, expected.at(i).first);
        EXPECT_TRUE(GeometryNear::near(anchors.at(i).second, expected.at(i).second));
    }
}

TEST(BoxHandles, HitInViewPoints)
{
    // Box corners at 256 and 768 points into the picture.
    const QRectF box(units(256), units(256), units(512), units(512));
    // A box 16 points tall: its nw and w anchors are 8 points apart.
    const QRectF flat(units(256), units(256), units(512), units(16));
    struct Case { const char *name; QPointF point; QRectF box = {}; QRectF image = shown; std::optional<BoxHandle> expected; };
    // Handles reach 9 points, inclusive, and the nearest one wins. In the flat box, y = 266 is 10
    // points from nw, 6 from sw and 2 from w. At y = 260 nw and w are both 4 away, so the earlier
    // nw is taken. Beyond the reach, a point on or inside the box is the body and one outside is
    // nothing.
    const Case cases[] = {
        {"exactly 9 points from a corner", {units(265), units(256)}, box, shown, BoxHandle::NW},
        {"9.01 points away, inside", {units(265.01), units(256)}, box, shown, BoxHandle::Body},
        {"9.01 points away, outside", {units(256), units(246.99)}, box, shown, std::nullopt},
        {"edge midpoint", {units(512), units(770)}, box, shown, BoxHandle::S},
        {"right edge midpoint", {units(770), units(512)}, box, shown, BoxHandle::E},
        {"on the edge between handles", {units(256), units(400)}, box, shown, BoxHandle::Body},
        {"nearer handle wins", {units(256), units(266)}, flat, shown, BoxHandle::W},
        {"tie goes to the earlier anchor", {units(256), units(260)}, flat, shown, BoxHandle::NW},
        {"picture too small", {units(256), units(256)}, box, {0, 0, 1, 1}, std::nullopt},
        {"empty box", {units(256), units(256)}, {0.25, 0.25, 0, 0.5}, shown, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoxHandles::hit(c.point, c.box, c.image), c.expected);
    }
}

TEST(BoxHandles, Moved)
{
    struct Case { const char *name; QRectF box; double dx, dy; QRectF expected; };
    // The size is kept and the origin is limited to 0 through 1 - size: 0.2 + 0.9 = 1.1 stops at
    // 0.7. A side longer than 1 is first cut to 1, which leaves 0 as its only position.
    const Case cases[] = {
        {"plain move", {0.2, 0.2, 0.3, 0.3}, 0.1, -0.1, {0.3, 0.1, 0.3, 0.3}},
        {"stops at the right and top", {0.2, 0.2, 0.3, 0.3}, 0.9, -0.5, {0.7, 0, 0.3, 0.3}},
        {"stops at the left and bottom", {0.2, 0.2, 0.3, 0.3}, -0.5, 0.9, {0, 0.7, 0.3, 0.3}},
        {"full width stays at 0", {0, 0.2, 1, 0.3}, 0.2, 0, {0, 0.2, 1, 0.3}},
        {"oversized box clamped to the picture", {0.1, 0.1, 1.5, 0.3}, 0, 0, {0, 0.1, 1, 0.3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GeometryNear::near(BoxHandles::moved(c.box, c.dx, c.dy), c.expected));
    }
}

TEST(BoxHandles, Resized)
{
    const QRectF box(0.2, 0.2, 0.4, 0.4);
    struct Case { const char *name; BoxHandle handle; QPointF to; QRectF expected; };
    // The dragged edges stop 0.031 short of the fixed ones, just over the 0.03 that a box must
    // exceed to be big enough. The box's right edge is at 0.6, so dragging nw or w too far stops
    // at 0.569. The pointer is clamped first: (1.4, -3) acts as (1, 0).
    const Case cases[] = {
        {"body leaves the box", BoxHandle::Body, {0.9, 0.9}, box},
        {"nw past the far corner stops at the least size", BoxHandle::NW, {0.9, 0.9}, {0.569, 0.569, 0.031, 0.031}},
        {"se grows", BoxHandle::SE, {0.8, 0.7}, {0.2, 0.2, 0.6, 0.5}},
        {"n moves only the top", BoxHandle::N, {0.9, 0.1}, {0.2, 0.1, 0.4, 0.5}},
        {"e moves only the right", BoxHandle::E, {0.3, 0.9}, {0.2, 0.2, 0.1, 0.4}},
        {"w past the right edge", BoxHandle::W, {0.95, 0.5}, {0.569, 0.2, 0.031, 0.4}},
        {"pointer outside is clamped", BoxHandle::SE, {1.4, -3}, {0.2, 0.2, 0.8, 0.031}},
        {"sw to the corner", BoxHandle::SW, {-1, 2}, {0, 0.2, 0.6, 0.8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GeometryNear::near(BoxHandles::resized(box, c.handle, c.to), c.expected));
    }
    // A box squeezed at the picture's edge still reports the least side.
    EXPECT_TRUE(GeometryNear::near(BoxHandles::resized({0.99, 0.5, 0.01, 0.2}, BoxHandle::E, {1, 0.5}),
                                   {0.99, 0.5, 0.031, 0.2}));
    // The right edge at 0.01 leaves no room for the least side, so it gives way and ends at 0.031,
    // although a w drag otherwise holds it still.
    EXPECT_TRUE(GeometryNear::near(BoxHandles::resized({0, 0.5, 0.01, 0.2}, BoxHandle::W, {0, 0.5}),
                                   {0, 0.5, 0.031, 0.2}));
}

TEST(BoxHandles, NamesRoundTrip)
{
    const QStringList names{QStringLiteral("body"), QStringLiteral("nw"), QStringLiteral("ne"),
                            QStringLiteral("sw"),   QStringLiteral("se"), QStringLiteral("n"),
                            QStringLiteral("e"),    QStringLiteral("s"),  QStringLiteral("w")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto handle = BoxHandles::fromString(name);
        // The handle is dereferenced next, so an unknown name must end the test here.
        ASSERT_TRUE(handle.has_value());
        EXPECT_EQ(BoxHandles::toString(*handle), name);
    }
    // Names are matched with their case.
    EXPECT_EQ(BoxHandles::fromString(QStringLiteral("NW")), std::nullopt);
    EXPECT_EQ(BoxHandles::fromString(QString()), std::nullopt);
}

TEST(DrawChrome, HidesOnceTheBoxIsMoreThanASpeck)
{
    EXPECT_FALSE(DrawChrome::hidesChrome({0.5, 0.5, 0.02, 0.02}));
    // One side over 0.02 is enough, even when the other is 0; exactly 0.02 on both does not hide
    // it.
    EXPECT_TRUE(DrawChrome::hidesChrome({0.5, 0.5, 0.021, 0}));
    EXPECT_TRUE(DrawChrome::hidesChrome({0.5, 0.5, 0, 0.021}));
}

TEST(ChatPopupPolicy, OnlyTheLastEventCounts)
{
    using E = ChatPopupPolicy::Event;
    struct Case { const char *name; QList<E> events; bool starting, expected; };
    // Earlier events have no say: a stream followed by a close ends closed. The starting state
    // matters only when the list is empty.
    const Case cases[] = {
        {"draw then send", {E::DrawStart, E::ChatSend}, false, true},
        {"stream then close", {E::ChatStream, E::UserClose}, true, false},
        {"no events keeps open", {}, true, true},
        {"no events keeps closed", {}, false, false},
        {"solve queued opens", {E::SolveQueued}, false, true},
        {"drawing closes", {E::ChatStream, E::DrawStart}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPopupPolicy::chatOpen(c.events, c.starting), c.expected);
    }
}
