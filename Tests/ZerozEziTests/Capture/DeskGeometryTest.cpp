/*
 * Checks the geometry between raw camera coordinates, preview angles and snapshot pixels. Points
 * are turned and flipped in the unit square, angles are settled on quarter turns, and a view
 * rectangle is scaled into an image whose y axis runs the other way. The angle helpers treat odd
 * input differently from one another, so the tables spell out negative, oversized and in-between
 * angles for them separately.
 */
#include "Capture/DeskGeometry.h"
#include "Capture/PhonePreviewAlign.h"
#include "Capture/PlaceholderTurn.h"
#include "Capture/SnapComposite.h"
#include "Support/Geometry.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <limits>

#include <gtest/gtest.h>

TEST(DeskGeometry, MapRawToPreview)
{
    // A quarter turn sends (x, y) to (1 - y, x), so (0.2, 0.1) becomes (0.9, 0.2). Angles are
    // reduced to 0 .. 359 and then cut down to whole quarters, which is why 89 counts as none and
    // 359 as three. Input is clamped to 0 .. 1 before the turn, and the flips act on the turned
    // point.
    struct Case { const char *name; QPointF raw; int rotation; bool flipV = false, flipH = false; QPointF expected; };
    const Case cases[] = {
        {"quarter turn", {0.2, 0.1}, 90, false, false, {0.9, 0.2}},
        {"-270 is a quarter turn", {0.2, 0.1}, -270, false, false, {0.9, 0.2}},
        {"89 is no turn", {0.2, 0.1}, 89, false, false, {0.2, 0.1}},
        {"359 is three quarter turns", {0.2, 0.1}, 359, false, false, {0.1, 0.8}},
        {"half turn", {0.2, 0.1}, 180, false, false, {0.8, 0.9}},
        {"450 is a quarter turn", {0, 0}, 450, false, false, {1, 0}},
        {"flips act after the turn", {0.2, 0.1}, 90, true, false, {0.9, 0.8}},
        {"horizontal flip after the turn", {0.2, 0.1}, 90, false, true, {0.1, 0.2}},
        {"both flips, no turn", {0.2, 0.7}, 0, true, true, {0.8, 0.3}},
        {"clamped first", {1.5, -0.5}, 0, false, false, {1, 0}},
        {"NaN becomes 0", {notANumber, notANumber}, 90, false, false, {1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GeometryNear::near(DeskGeometry::mapRawToPreview(c.raw.x(), c.raw.y(), c.rotation, c.flipV, c.flipH),
                                       c.expected));
    }
}

TEST(DeskGeometry, RotationSettlesOnAQuarterTurn)
{
    // Exactly 0, 90, 180 and 270 pass through here. Anything else settles on 180, even 360 and
    // -90, which mapRawToPreview would reduce.
    struct Case { const char *name; std::optional<int> degrees; int expected; };
    const Case cases[] = {
        {"absent", std::nullopt, 180}, {"0", 0, 0},       {"90", 90, 90},        {"180", 180, 180},
        {"270", 270, 270},             {"45", 45, 180},   {"360 not reduced", 360, 180},
        {"-90 not reduced", -90, 180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskGeometry::rotation(c.degrees), c.expected);
    }
}

TEST(DeskGeometry, PhonePreviewAnglesAndPlaceholderTurn)
{
    // Both angles move by half a turn with the flag, so the UI angle stays 270 degrees ahead of
    // the preview angle, modulo 360, in either state.
    EXPECT_EQ(PhonePreviewAlign::uiAngle(true), 270);
    EXPECT_EQ(PhonePreviewAlign::uiAngle(false), 90);
    EXPECT_EQ(PhonePreviewAlign::previewAngle(true), 0);
    EXPECT_EQ(PhonePreviewAlign::previewAngle(false), 180);

    struct Case { int turn; int expected; };
    // Whole turns are taken off first, so 450 gives 90 and -90 gives 270. What is then not a
    // quarter turn becomes 0: 100 is not cut down to 90.
    const Case cases[] = {{-90, 270}, {450, 90}, {180, 0}, {90, 90}, {270, 270}, {0, 0}, {-270, 90}, {100, 0}, {-360, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.turn);
        EXPECT_EQ(PlaceholderTurn::degrees(c.turn), c.expected);
    }
}

TEST(SnapComposite, PixelRect)
{
    // The image counts y from the other edge: at scale 2 the view's far edge is (20 + 50) * 2 =
    // 140, so the top is 600 - 140 = 460. Fractions widen to whole pixels on both sides: 89.5 ..
    // 99.5 becomes 89 .. 100, a height of 11.
    struct Case { const char *name; QRectF view; QSizeF content, image; QRectF expected; };
    const Case cases[] = {
        {"double-density shot, y flipped", {10, 20, 100, 50}, {400, 300}, {800, 600}, {20, 460, 200, 100}},
        {"fractions widen outward", {0.5, 0.5, 10, 10}, {100, 100}, {100, 100}, {0, 89, 11, 11}},
        {"same scale", {0, 0, 400, 300}, {400, 300}, {400, 300}, {0, 0, 400, 300}},
        {"zero content width", {10, 20, 100, 50}, {0, 300}, {800, 600}, {}},
        {"negative snapshot height", {10, 20, 100, 50}, {400, 300}, {800, -1}, {}},
        {"NaN content", {10, 20, 100, 50}, {notANumber, 300}, {800, 600}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GeometryNear::near(SnapComposite::pixelRect(c.view, c.content, c.image), c.expected));
    }
}
