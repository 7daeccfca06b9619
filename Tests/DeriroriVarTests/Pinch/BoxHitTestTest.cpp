/*
 * Checks which box and handle a screen point hits, and how a new rectangle is written to a box, in
 * sessions opened by SessionKit. The hit test runs a table over one fixed picture area and four
 * boxes, with onScreen turning picture fractions into screen points. Its cases share one store, so
 * the boxes, selection, draft, hiding flag and box edit are put back before a case applies its own
 * setup.
 */
#include "Capture/BoxHitTest.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"


#include <gtest/gtest.h>

namespace {

const QRectF image(100, 50, 800, 600);

// Box rectangles are fractions of the picture, while the hit test takes screen points: (0.3, 0.3)
// becomes (100 + 240, 50 + 180) = (340, 230).
QPointF onScreen(double x, double y)
{
    return {image.x() + x * image.width(), image.y() + y * image.height()};
}

// a and b overlap from 0.3 to 0.5 on both axes, so a point there shows whether list order or the
// selection decides. edge touches the picture's left side, and air has the source of a gesture
// box.
struct Boxes {
    QuestionBox a = QuestionBox::make({0.1, 0.1, 0.4, 0.4}, QStringLiteral("auto"), 1);
    QuestionBox b = QuestionBox::make({0.3, 0.3, 0.4, 0.4}, QStringLiteral("auto"), 2);
    QuestionBox edge = QuestionBox::make({0.0, 0.7, 0.2, 0.2}, QStringLiteral("auto"), 3);
    QuestionBox air = QuestionBox::make({0.75, 0.05, 0.2, 0.2}, QStringLiteral("air"));
};

}

TEST(BoxHitTest, HandleAndBodyTable)
{
    const Boxes boxes;
    struct Case {
        const char *name;
        QPointF point;
        std::optional<QUuid> selected;
        std::optional<BoxHit> expected;
        std::function<void(SessionStore &)> setUp = {};
        QRectF in = image;
    };
    const auto hit = [](const QuestionBox &box, BoxHandle handle) { return BoxHit{box.id, handle, box.rect}; };
    // The near-corner point (346, 224) is about 8.5 points from b's corner: above b and inside a,
    // yet b's corner wins over a's body. At (0.5, 0.3) a's right side meets b's top edge, and the
    // selection decides for a. The point at x = 80 is left of the picture, which starts at 100,
    // and is treated as lying on x = 100, where edge has its NW corner.
    const Case cases[] = {
        {"inside both: the later box", onScreen(0.35, 0.35), std::nullopt, hit(boxes.b, BoxHandle::Body)},
        {"the later box's corner", onScreen(0.3, 0.3), std::nullopt, hit(boxes.b, BoxHandle::NW)},
        {"within 9 points of a corner", onScreen(0.3, 0.3) + QPointF(6, -6), std::nullopt, hit(boxes.b, BoxHandle::NW)},
        {"a corner of the selected earlier box wins", onScreen(0.5, 0.5), boxes.a.id, hit(boxes.a, BoxHandle::SE)},
        {"an edge of the selected earlier box wins", onScreen(0.5, 0.3), boxes.a.id, hit(boxes.a, BoxHandle::E)},
        {"the selected box's body does not", onScreen(0.4, 0.4), boxes.a.id, hit(boxes.b, BoxHandle::Body)},
        {"the selected box alone", onScreen(0.15, 0.2), boxes.a.id, hit(boxes.a, BoxHandle::Body)},
        {"outside every box", onScreen(0.9, 0.9), std::nullopt, std::nullopt},
        {"beside the picture counts as its edge", QPointF(80, onScreen(0, 0.7).y()), std::nullopt,
         hit(boxes.edge, BoxHandle::NW)},
        {"a gesture box is never hit", onScreen(0.85, 0.15), std::nullopt, std::nullopt},
        {"not even when selected", onScreen(0.75, 0.05), boxes.air.id, std::nullopt},
        {"nothing while a box is drawn", onScreen(0.35, 0.35), std::nullopt, std::nullopt,
         [](SessionStore &s) { s.hands()->setDraft(QRectF(0.1, 0.1, 0.1, 0.1)); }},
        {"nothing while boxes are hidden for drawing", onScreen(0.35, 0.35), std::nullopt, std::nullopt,
         [](SessionStore &s) { s.hands()->setDrawHidesBoxes(true); }},
        {"nothing while a box is edited", onScreen(0.35, 0.35), std::nullopt, std::nullopt,
         [](SessionStore &s) { s.picture().boxEdit = SessionPlain::BoxEdit{}; }},
        {"nothing on a picture of one point", QPointF(100, 50), std::nullopt, std::nullopt, {}, QRectF(100, 50, 1, 1)},
    };
    SessionKit kit;
    auto store = kit.open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->hands()->setBoxes({boxes.a, boxes.b, boxes.edge, boxes.air});
        store->hands()->setSelected(c.selected);
        store->hands()->setDraft(std::nullopt);
        store->hands()->setDrawHidesBoxes(false);
        store->picture().boxEdit.reset();
        if (c.setUp)
            c.setUp(*store);
        EXPECT_EQ(BoxHitTest::hitExistingBox(*store, c.point, c.in), c.expected);
    }
}

TEST(BoxHitTest, WritingARectangle)
{
    SessionKit kit;
    auto store = kit.open();
    const Boxes boxes;
    store->hands()->setBoxes({boxes.a, boxes.b});
    // Counting starts after setBoxes, so the count holds only what writeBoxRect causes.
    int changed = 0;
    QObject::connect(store->hands(), &HandsState::boxesChanged, [&changed] { ++changed; });
    BoxHitTest::writeBoxRect(*store, boxes.b.id, {0.2, 0.2, 0.1, 0.1});
    EXPECT_EQ(changed, 1);
    // The written box keeps its place in the list, and its neighbour is left as it was.
    EXPECT_EQ(store->hands()->boxes().at(1).rect, QRectF(0.2, 0.2, 0.1, 0.1));
    EXPECT_EQ(store->hands()->boxes().at(0), boxes.a);

    // A box removed meanwhile: nothing changes.
    BoxHitTest::writeBoxRect(*store, QUuid::createUuid(), {0.5, 0.5, 0.1, 0.1});
    EXPECT_EQ(changed, 1);
}
