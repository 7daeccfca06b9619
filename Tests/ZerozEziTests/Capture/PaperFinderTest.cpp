/*
 * Pins down how a sheet of paper is located in a camera picture, from the plain corner arithmetic
 * up to whole painted pictures. Quads carry corners as fractions of the picture, 0 to 1, clockwise
 * from the top left, plus a confidence. The helpers here build candidates, compare corners within
 * a tolerance, and hand pictures to whiteSheetQuad as packed RGBA bytes. The confidence ties the
 * parts together: an outline found in the pixels has to land in the band that isLiveDetect
 * accepts, while outlines made from boxes or a fixed inset must stay outside it.
 */
#include "Capture/PaperFinderMath.h"
#include "Capture/PaperHints.h"
#include "Capture/PaperQuad.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Corners go in clockwise from the top left, the order in which outlines() reads them back;
// another order would describe a crossed or turned shape.
PaperFinderMath::Candidate candidate(const QRectF &r, double confidence)
{
    return {{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}, confidence};
}

::testing::AssertionResult outlines(const std::optional<PaperQuad> &quad, const QRectF &rect, double eps)
{
    // An empty optional is reported as a failure here, before the corners are dereferenced, so
    // callers may pass a search result straight in.
    if (!quad)
        return ::testing::AssertionFailure() << "no outline";
    const NormPoint expected[4] = {{rect.left(), rect.top()}, {rect.right(), rect.top()},
                                   {rect.right(), rect.bottom()}, {rect.left(), rect.bottom()}};
    const NormPoint got[4] = {quad->tl, quad->tr, quad->br, quad->bl};
    for (int k = 0; k < 4; ++k) {
        if (std::abs(got[k].x - expected[k].x) > eps || std::abs(got[k].y - expected[k].y) > eps)
            return ::testing::AssertionFailure() << "corner " << k << " is (" << got[k].x << ", " << got[k].y
                                                 << "), expected (" << expected[k].x << ", " << expected[k].y << ")";
    }
    return ::testing::AssertionSuccess();
}

std::optional<PaperQuad> findIn(const QImage &picture)
{
    // The finder takes four bytes a pixel with no gap between rows. Copying width * 4 bytes from
    // each scan line keeps that layout even if the image pads its rows.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rgba.width() * 4);
    return PaperFinderMath::whiteSheetQuad(bytes, rgba.width(), rgba.height());
}

// A wooden desk: a brown tint with grain, seen at the paper finder's 240 x 180.
QImage desk()
{
    // The fixed seed gives the same grain on each run, so exact corner checks are repeatable. The
    // grain stays within -12 and 21, which keeps red between 138 and 171 and blue well below it:
    // textured, but far darker than the sheet painted later.
    QImage image(240, 180, QImage::Format_RGB32);
    QRandomGenerator random(134);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(12 * std::sin((x + 3 * y) / 9.0)) + int(random.bounded(10));
            image.setPixel(x, y, qRgb(150 + grain, 105 + grain, 62 + grain / 2));
        }
    }
    return image;
}

}

TEST(PaperQuad, ValidityAndArea)
{
    // An inset of 0.04 on both sides leaves 0.92 of each dimension, and 0.92 * 0.92 = 0.8464. At
    // 0.5 the opposite edges meet, so nothing is left to outline.
    const PaperQuad inset = PaperQuad::axisAligned(0.04);
    EXPECT_TRUE(inset.isValid());
    EXPECT_NEAR(inset.normalizedArea(), 0.8464, 1e-12);
    EXPECT_FALSE(PaperQuad::axisAligned(0.5).isValid());

    // One coordinate that is not a number must give an area of 0, not a NaN that spreads into
    // later sums. The confidence is part of validity too: perfect corners do not save an infinite
    // one.
    PaperQuad broken = inset;
    broken.br.x = notANumber;
    EXPECT_FALSE(broken.isValid());
    EXPECT_EQ(broken.normalizedArea(), 0);
    broken = inset;
    broken.confidence = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(broken.isValid());

    // A bow tie: the signed halves cancel out.
    const PaperQuad bowTie{{0, 0}, {1, 1}, {1, 0}, {0, 1}, 1};
    EXPECT_FALSE(bowTie.isValid());

    // A thin sliver has area but hardly any box.
    const PaperQuad sliver{{0, 0.5}, {1, 0.5}, {1, 0.50005}, {0, 0.50005}, 1};
    EXPECT_FALSE(sliver.isValid());

    // A rectangle with negative width runs leftwards: from 0.6 by -0.4 it covers 0.2 to 0.6. The
    // corners have to come out ordered, or left and right would be swapped and the area negative.
    const PaperQuad fromRect = PaperQuad::fromCGRect({0.6, 0.5, -0.4, 0.3});
    EXPECT_TRUE(outlines(fromRect, {0.2, 0.5, 0.4, 0.3}, 1e-12));
    EXPECT_EQ(fromRect.confidence, 1.0);
    EXPECT_NEAR(fromRect.normalizedArea(), 0.12, 1e-12);
}

TEST(PaperHints, FixedOutlines)
{
    EXPECT_EQ(PaperHints::sampleQuad(), PaperQuad::axisAligned(0.04));
    struct Case { double confidence; bool live; };
    // The live band includes both its ends, 0.5 and 0.92. The values just outside matter: 0.45 is
    // what unionExpanded assigns and 1.0 is what fromCGRect assigns, so neither kind of outline
    // passes for a live detection.
    const Case cases[] = {{0.5, true}, {0.92, true}, {0.72, true}, {0.45, false}, {1.0, false}, {notANumber, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.confidence);
        PaperQuad quad = PaperHints::sampleQuad();
        quad.confidence = c.confidence;
        EXPECT_EQ(PaperHints::isLiveDetect(quad), c.live);
    }
}

TEST(PaperHints, UnionOfBoxes)
{
    // The margin is a share of the box's own size, added on both sides: 0.08 * 0.2 = 0.016 moves
    // the left edge to 0.384 and widens the box to 0.232, while the height grows by 0.008 at each
    // end to 0.116.
    const auto one = PaperHints::unionExpanded({{0.4, 0.4, 0.2, 0.1}}, 0.08);
    EXPECT_TRUE(outlines(one, {0.384, 0.392, 0.232, 0.116}, 1e-12));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->confidence, 0.45);

    const auto two = PaperHints::unionExpanded({{0.1, 0.2, 0.2, 0.1}, {0.5, 0.6, 0.3, 0.2}}, 0);
    EXPECT_TRUE(outlines(two, {0.1, 0.2, 0.7, 0.6}, 1e-12));

    // Half of the size on each side would reach from -0.5 to 1.5 across and from -0.25 to 0.75
    // down; cutting at the picture's edges leaves the full width and a height of 0.75.
    const auto clamped = PaperHints::unionExpanded({{0.0, 0.0, 1.0, 0.5}}, 0.5);
    EXPECT_TRUE(outlines(clamped, {0, 0, 1, 0.75}, 1e-12));

    // A box of no size still widens the union.
    const auto withPoint = PaperHints::unionExpanded({{0.5, 0.5, 0.2, 0.2}, {0.1, 0.1, 0, 0}}, 0);
    EXPECT_TRUE(outlines(withPoint, {0.1, 0.1, 0.6, 0.6}, 1e-12));

    // No outline comes back when there is nothing to enclose. The box starting at 1.2 lies wholly
    // past the right edge, so pulling it into the picture would leave no width.
    EXPECT_FALSE(PaperHints::unionExpanded({}, 0.08));
    EXPECT_FALSE(PaperHints::unionExpanded({{0.4, 0.4, 0.0, 0.1}}, 0.08)) << "no width";
    EXPECT_FALSE(PaperHints::unionExpanded({{0.4, 0.4, 0.2, 0.1}}, notANumber));
    EXPECT_FALSE(PaperHints::unionExpanded({{1.2, 0.4, 0.2, 0.1}}, 0.08)) << "outside the picture";
}

TEST(PaperFinderMath, Confidences)
{
    // liveConfidence squeezes a value into 0.5 to 0.92 and turns NaN into the lower end, so its
    // result always suits isLiveDetect. clampUnit differs: it lets NaN through, which leaves the
    // refusal of bad corners to a later check.
    EXPECT_EQ(PaperFinderMath::liveConfidence(0.3), 0.5);
    EXPECT_EQ(PaperFinderMath::liveConfidence(0.99), 0.92);
    EXPECT_EQ(PaperFinderMath::liveConfidence(0.7), 0.7);
    EXPECT_EQ(PaperFinderMath::liveConfidence(notANumber), 0.5);
    EXPECT_EQ(PaperFinderMath::clampUnit(-0.2), 0);
    EXPECT_EQ(PaperFinderMath::clampUnit(1.5), 1);
    EXPECT_TRUE(std::isnan(PaperFinderMath::clampUnit(notANumber)));
    // Both ends of the area band, 0.12 and 0.98, are accepted. NaN has to fail, as a comparison
    // written the other way round would let it in.
    EXPECT_TRUE(PaperFinderMath::areaInBand(0.12));
    EXPECT_TRUE(PaperFinderMath::areaInBand(0.98));
    EXPECT_FALSE(PaperFinderMath::areaInBand(0.119));
    EXPECT_FALSE(PaperFinderMath::areaInBand(notANumber));
}

TEST(PaperFinderMath, BestQuad)
{
    using PaperFinderMath::bestQuad;
    const auto bigUnsure = candidate({0, 0, 1, 0.5}, 0.6);      // area 0.5, score 0.30
    const auto smallSure = candidate({0.1, 0.1, 0.8, 0.5}, 0.9); // area 0.4, score 0.36
    EXPECT_TRUE(outlines(bestQuad({bigUnsure, smallSure}), {0.1, 0.1, 0.8, 0.5}, 1e-12));
    EXPECT_EQ(bestQuad({bigUnsure, smallSure})->confidence, 0.9);
    // Area alone refuses these two, however sure they are: the full picture has area 1, above
    // 0.98, and the small box 0.01, below 0.12.
    EXPECT_FALSE(bestQuad({candidate({0, 0, 1, 1}, 0.9)})) << "the whole picture";
    EXPECT_FALSE(bestQuad({candidate({0.4, 0.4, 0.1, 0.1}, 0.9)})) << "too small";
    EXPECT_FALSE(bestQuad({}));
    // Equal scores: the first stays.
    EXPECT_TRUE(outlines(bestQuad({candidate({0, 0, 0.5, 0.5}, 0.8), candidate({0.5, 0.5, 0.5, 0.5}, 0.8)}),
                         {0, 0, 0.5, 0.5}, 1e-12));
    // Corners past the edges are pulled in; the confidence is mapped into the live band.
    const auto pulled = bestQuad({candidate({-0.2, 0.1, 0.9, 0.6}, 1.4)});
    // The right edge was at -0.2 + 0.9 = 0.7, so moving only the left corners to 0 leaves a width
    // of 0.7; the box is cut, not shifted.
    EXPECT_TRUE(outlines(pulled, {0, 0.1, 0.7, 0.6}, 1e-12));
    EXPECT_EQ(pulled->confidence, 0.92);
    EXPECT_FALSE(bestQuad({candidate({notANumber, 0.1, 0.5, 0.5}, 0.9)}));
}

TEST(PaperFinderMath, OtsuThreshold)
{
    using PaperFinderMath::otsuThreshold;
    EXPECT_EQ(otsuThreshold({}), 128);
    // The threshold sits just above the darker group, as 140 and 180 give 141, but is held within
    // 120 to 200. Black and white would split at 1 and are raised to 120. Input with no second
    // group, empty or uniform, gives 128.
    EXPECT_EQ(otsuThreshold({0, 255, 0, 255}), 120);
    EXPECT_EQ(otsuThreshold({255, 255, 255}), 128);
    EXPECT_EQ(otsuThreshold({140, 140, 180, 180}), 141);
    EXPECT_EQ(otsuThreshold({900, 900, 210, 210}), 200) << "values clamped, threshold held at 200";
    EXPECT_EQ(otsuThreshold({-40, -1, 255, 255}), 120);
}

TEST(PaperFinderMath, WhiteSheetOnADesk)
{
    // Printed lines on the sheet put dark pixels inside the bright area, and the outline must
    // still follow the paper's edge and not the text.
    QImage picture = desk();
    const QRect sheet(50, 30, 140, 120);
    QPainter painter(&picture);
    painter.fillRect(sheet, QColor(246, 246, 240));
    QFont font;
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(35, 35, 45));
    for (int line = 0; line < 6; ++line)
        painter.drawText(60, 52 + 16 * line, QStringLiteral("%1. 3x + 5 = 17, x = ?").arg(line + 1));
    painter.end();

    const auto found = findIn(picture);
    // The tolerance is far smaller than one pixel, about 0.004 of the width, so the corners must
    // fall exactly on the edges of the filled rectangle.
    EXPECT_TRUE(outlines(found, {50 / 240.0, 30 / 180.0, 140 / 240.0, 120 / 180.0}, 1e-9));
    ASSERT_TRUE(found);
    // A sheet told apart by its brightness carries 0.72, while one inferred from its text block
    // carries 0.68, so the value also shows which way the outline was found.
    EXPECT_EQ(found->confidence, 0.72);
    EXPECT_TRUE(PaperHints::isLiveDetect(*found));
}

TEST(PaperFinderMath, NothingOnABlankDesk)
{
    // Grain must not be taken for a sheet, and plain white must not be either: with no contrast
    // there is no edge to place an outline on.
    EXPECT_FALSE(findIn(desk()));
    QImage white(64, 48, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_FALSE(findIn(white)) << "no ink and no dark pixels";
}

TEST(PaperFinderMath, DarkTextOnAPaleDesk)
{
    // A sheet filling the whole view: only the text block gives it away.
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(QColor(235, 235, 230));
    QPainter painter(&picture);
    painter.fillRect(QRect(40, 40, 100, 60), QColor(30, 30, 30));
    painter.end();
    // The block spans pixels 40 to 140 across and 40 to 100 down. Padding of 8 and 6 pixels, 4 %
    // of each dimension, gives 32 to 148 and 34 to 106, so the expected size is 0.58 by 0.48.
    const double px = 8 / 200.0; // 4 % of the width
    const double py = 6 / 150.0;
    EXPECT_TRUE(outlines(findIn(picture), {40 / 200.0 - px, 40 / 150.0 - py, 100 / 200.0 + 2 * px, 60 / 150.0 + 2 * py}, 1e-9));
    EXPECT_EQ(findIn(picture)->confidence, 0.68);
}

TEST(PaperFinderMath, PictureSizeAndBytes)
{
    QImage picture = desk().copy(0, 0, 16, 16);
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    // The view borrows the image's memory, so rgba has to outlive it. Reading the bits in one
    // piece works because 16 RGBA pixels fill 64 bytes and the rows follow each other without
    // padding.
    const QByteArrayView bytes(reinterpret_cast<const char *>(rgba.constBits()), 16 * 16 * 4);
    EXPECT_FALSE(PaperFinderMath::whiteSheetQuad(bytes, 15, 16));
    EXPECT_FALSE(PaperFinderMath::whiteSheetQuad(bytes, 16, 15));
    EXPECT_FALSE(PaperFinderMath::whiteSheetQuad(bytes.first(16 * 16 * 4 - 1), 16, 16)) << "bytes short";

    // 16 x 16 is big enough: a dark square on pale paper is found.
    QImage small(16, 16, QImage::Format_RGBA8888);
    small.fill(QColor(230, 230, 230));
    QPainter painter(&small);
    painter.fillRect(QRect(5, 5, 6, 6), Qt::black);
    painter.end();
    EXPECT_TRUE(PaperFinderMath::whiteSheetQuad(QByteArrayView(reinterpret_cast<const char *>(small.constBits()), 16 * 16 * 4), 16, 16));
}
