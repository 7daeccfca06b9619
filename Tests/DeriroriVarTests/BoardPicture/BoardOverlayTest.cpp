/*
 * Checks the geometry behind the board's overlay without a window: where a box's badge goes, and
 * which two points carry a draft's corner dots. Both tests feed tables of normalised or pixel
 * input to BoardOverlay and compare the result with positions inside one fixed picture rectangle.
 */
#include "../../ZerozEziTests/Gestures/DrawnHand.h"

#include "Board/BoardOverlay.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// Starts at y 100 rather than 0, so a result that forgets the picture's own offset comes out
// wrong.
const QRectF picture(0, 100, 800, 450);

// Maps a normalised point into the picture: (0.2, 0.3) becomes (160, 100 + 135) = (160, 235).
QPointF on(double x, double y)
{
    return {picture.x() + x * picture.width(), picture.y() + y * picture.height()};
}

} // namespace

TEST(BoardOverlay, BadgesStayInsideThePicture)
{
    struct Case {
        const char *name;
        QSizeF text;
        QRectF box;
        QRectF expected;
    };
    // The badge is the text width plus 16, at least 64, and starts 22 above the box: 40 + 16 = 56
    // gives 64, 90 gives 106, and a box top of 200 gives 178. Where the right and left limits
    // clash, the left wins: a 916 wide badge starts at 0, not at 800 - 916 = -116.
    const Case cases[] = {
        {"just above the box", {40, 14}, {100, 200, 120, 80}, {100, 178, 64, 20}},
        {"a long label widens the badge", {90, 14}, {100, 200, 120, 80}, {100, 178, 106, 20}},
        {"moved down to the picture's top", {40, 14}, {300, 105, 50, 50}, {300, 100, 64, 20}},
        {"moved left of the picture's right edge", {40, 14}, {780, 300, 15, 15}, {736, 278, 64, 20}},
        {"kept off the picture's bottom", {40, 14}, {100, 545, 10, 20}, {100, 523, 64, 20}},
        {"wider than the picture: from its left edge", {900, 14}, {300, 300, 50, 50}, {0, 278, 916, 20}},
        {"never left of the picture", {40, 14}, {-30, 300, 50, 50}, {0, 278, 64, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoardOverlay::badgeRect(c.text, c.box, picture), c.expected);
    }
}

TEST(BoardOverlay, TheDraftsCornerDotsFollowWhatHoldsThem)
{
    const QRectF draft(0.2, 0.3, 0.4, 0.2);
    // Two pinching hands hold their index tips; an open hand holds nothing.
    const Hand21 left = DrawnHand::hand({0.2, 0.9}, DrawnHand::Shape{.pinch = 0.1});
    const Hand21 right = DrawnHand::hand({0.7, 0.9}, DrawnHand::Shape{.pinch = 0.1});
    const Hand21 open = DrawnHand::hand({0.5, 0.9});
    // The pinch corners are dereferenced below, so both must exist before the table is built.
    ASSERT_TRUE(left.corner() && right.corner());
    ASSERT_FALSE(open.corner());
    const QList<HandJoint> engine{{0.1, 0.1, 1}, {0.9, 0.8, 1}};
    // The draft's opposite corners: 0.2 + 0.4 = 0.6 across and 0.3 + 0.2 = 0.5 down. QPointF
    // compares approximately, so rounding in these sums doesn't matter.
    const std::array<QPointF, 2> draftCorners{on(0.2, 0.3), on(0.6, 0.5)};
    const std::array<QPointF, 2> pinches{on(left.corner()->x, left.corner()->y), on(right.corner()->x, right.corner()->y)};
    const std::array<QPointF, 2> engineCorners{on(0.1, 0.1), on(0.9, 0.8)};
    struct Case {
        const char *name;
        QList<HandJoint> activeCorners;
        bool mouseDrag;
        QList<Hand21> hands;
        std::array<QPointF, 2> expected;
    };
    // The first row also has two pinching hands, which shows that outside a mouse drag the
    // engine's pair comes before the pinches.
    const Case cases[] = {
        {"the gesture engine's corners", engine, false, {left, right}, engineCorners},
        {"a mouse drag ignores the engine but two pinches win", engine, true, {left, right}, pinches},
        {"a mouse drag with one pinch: the draft's corners", engine, true, {left, open}, draftCorners},
        {"one engine corner is not enough", {engine.first()}, false, {}, draftCorners},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OverlayScene scene;
        scene.draft = draft;
        scene.activeCorners = c.activeCorners;
        scene.mouseDrag = c.mouseDrag;
        scene.hands = c.hands;
        EXPECT_EQ(BoardOverlay::draftCornerPoints(scene, draft, picture), c.expected);
    }
}
