/*
 * Pins down how a crop box given in fractions of a picture becomes whole pixels, how it grows by a
 * margin, and how a still is cut to the shape of a preview. Most checks are tables of inputs and
 * expected rectangles, with the row's name put in the trace so a failure tells which row broke.
 * The crop tests go further and cut a generated picture whose pixels encode their own position.
 * Reading a corner pixel of the cut then shows where it came from, which a size check alone could
 * not.
 */
#include "Capture/CropMath.h"
#include "Support/Geometry.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <QImage>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Every pixel tells where it sits: red and green the low bytes of x and y, blue their high bits.
QImage labelledPicture(int width, int height)
{
    // Blue holds four high bits for x and four for y, so labels stay distinct up to 4096 pixels a
    // side. Pixel (300, 199) becomes red 44, green 199, blue 16.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
    }
    return image;
}

QPoint origin(QRgb pixel)
{
    // Undoes the packing of labelledPicture: red 44 with blue 16 gives 44 + (1 << 8) = 300 for x.
    return {qRed(pixel) | ((qBlue(pixel) >> 4) << 8), qGreen(pixel) | ((qBlue(pixel) & 0xf) << 8)};
}

}

TEST(CropMath, PixelRect)
{
    // The rows fix the order of the steps: the origin is pinned to the picture, the extent is
    // limited to what is left, the product is truncated, and a side of zero is raised to one
    // pixel. A picture without width or height gives an empty rectangle instead.
    struct Case { const char *name; int w, h; QRectF box; QRect expected; };
    const Case cases[] = {
        {"quarter of a wide picture", 400, 200, {0.25, 0.5, 0.5, 0.5}, {100, 100, 200, 100}},
        {"empty box is one pixel", 400, 200, {0.5, 0.5, 0, 0}, {200, 100, 1, 1}},
        {"zero width picture", 0, 200, {0.25, 0.5, 0.5, 0.5}, {}},
        {"zero height picture", 400, 0, {0.25, 0.5, 0.5, 0.5}, {}},
        {"width limited to the right edge", 1000, 10, {0.75, 0, 0.5, 1}, {750, 0, 250, 10}},
        // 1 - 0.8 is just under 0.2 in doubles; limiting after rounding would give 200.
        {"width limited before the rounding", 1000, 10, {0.8, 0, 0.5, 1}, {800, 0, 199, 10}},
        {"negative origin pinned to zero", 100, 100, {-0.2, -0.1, 0.5, 0.5}, {0, 0, 50, 50}},
        {"origin past the edge: column at W", 100, 50, {1.3, 0.2, 0.5, 0.5}, {100, 10, 1, 25}},
        {"NaN origin counts as the far edge", 100, 50, {notANumber, 0.2, 0.5, 0.5}, {100, 10, 1, 25}},
        {"NaN size is one pixel", 100, 50, {0.5, 0.2, notANumber, notANumber}, {50, 10, 1, 1}},
        {"negative extent taken as absolute", 100, 100, {0.2, 0.2, -0.3, -0.1}, {20, 20, 30, 10}},
        {"rounds down", 3, 3, {0.5, 0.5, 0.5, 0.5}, {1, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CropMath::pixelRect(c.w, c.h, c.box), c.expected);
    }
}

TEST(CropMath, CropsTheFramedPartOfARealPicture)
{
    const QImage picture = labelledPicture(400, 200);
    struct Case { const char *name; QRectF box; QRect expected; };
    const Case cases[] = {
        {"inner box", {0.25, 0.5, 0.5, 0.5}, {100, 100, 200, 100}},
        {"whole picture", {0, 0, 1, 1}, {0, 0, 400, 200}},
        {"box past the right edge stops at it", {0.75, 0.1, 0.5, 0.2}, {300, 20, 100, 40}},
        {"empty box gives one pixel", {0.5, 0.5, 0, 0}, {200, 100, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage cut = CropMath::crop(picture, c.box);
        // Fatal on purpose: the pixel reads below need an image with at least one pixel.
        ASSERT_FALSE(cut.isNull());
        EXPECT_EQ(cut.size(), c.expected.size());
        EXPECT_EQ(origin(cut.pixel(0, 0)), c.expected.topLeft());
        // QRect::bottomRight() is left + width - 1 and top + height - 1, so it names the last
        // pixel inside and matches the last pixel of the cut without an adjustment.
        EXPECT_EQ(origin(cut.pixel(cut.width() - 1, cut.height() - 1)), c.expected.bottomRight());
    }
}

TEST(CropMath, NothingInsideGivesNoCrop)
{
    const QImage picture = labelledPicture(100, 50);
    // x = 1 yields a one-pixel column just outside the picture.
    EXPECT_TRUE(CropMath::crop(picture, QRectF(1, 0.2, 0.5, 0.5)).isNull());
    EXPECT_TRUE(CropMath::crop(picture, QRect(-10, -10, 5, 5)).isNull());
    EXPECT_TRUE(CropMath::crop(QImage(), QRectF(0, 0, 1, 1)).isNull());
    // Columns 95 to 99 and rows 45 to 49 are what the 100 by 50 picture has left, so a partly
    // outside rectangle is clipped to 5 by 5 and not refused.
    const QImage edge = CropMath::crop(picture, QRect(95, 45, 20, 20));
    EXPECT_EQ(edge.size(), QSize(5, 5));
}

TEST(CropMath, Expanded)
{
    // The margin on each side is the fraction times the box's own side. For the first row that is
    // 0.05 across: the left edge would land at -0.03 and is held at 0, while the width still
    // becomes 0.5 + 2 * 0.05 = 0.6.
    struct Case { const char *name; QRectF box; double fraction; QRectF expected; };
    const Case cases[] = {
        {"left edge held: grows right by both margins", {0.02, 0.4, 0.5, 0.2}, 0.1, {0, 0.38, 0.6, 0.24}},
        {"never leaves the unit square", {0.9, 0.9, 0.2, 0.2}, 0.5, {0.8, 0.8, 0.2, 0.2}},
        {"inner box grows evenly", {0.4, 0.4, 0.2, 0.1}, 0.25, {0.35, 0.375, 0.3, 0.15}},
        {"zero fraction", {0.1, 0.2, 0.3, 0.4}, 0, {0.1, 0.2, 0.3, 0.4}},
        {"box outside gives no size", {1.2, 0.5, 0.1, 0.1}, 0.1, {1.19, 0.49, 0, 0.12}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(GeometryNear::near(CropMath::expanded(c.box, c.fraction), c.expected));
    }
}

TEST(CropMath, CenterToPreview)
{
    // One side is kept whole and the other cut evenly about the centre: 4000 * 1080 / 1920 = 2250
    // rows, starting at (3000 - 2250) / 2 = 375. Halves round down, as in the portrait row, where
    // 1687.5 gives 1687 and 1156.5 gives 1156. Aspects about 3 % apart leave the still uncut.
    struct Case { const char *name; int sw, sh, pw, ph; QRect expected; };
    const Case cases[] = {
        {"4:3 still for a 16:9 preview", 4000, 3000, 1920, 1080, {0, 375, 4000, 2250}},
        {"same aspect", 4000, 3000, 1600, 1200, {0, 0, 4000, 3000}},
        {"aspects 3 % apart", 4000, 3100, 1600, 1200, {0, 0, 4000, 3100}},
        {"wider still", 4000, 2000, 1200, 1200, {1000, 0, 2000, 2000}},
        {"tiny still", 1, 3000, 1920, 1080, {0, 0, 1, 3000}},
        {"empty preview", 4000, 3000, 0, 1080, {0, 0, 4000, 3000}},
        {"portrait still for a landscape preview", 3000, 4000, 1920, 1080, {0, 1156, 3000, 1687}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CropMath::centerToPreview(c.sw, c.sh, c.pw, c.ph), c.expected);
    }
}
