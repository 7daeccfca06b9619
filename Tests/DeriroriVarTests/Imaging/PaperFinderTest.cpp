/*
 * Checks paper detection on painted 1280 x 720 desks, where the true corners are known. sheet
 * supplies turned corners, PaperPictures paints them, and expectCorner compares the normalised
 * answer with the pixels drawn. Other cases cover the candidate limits, a desk without a
 * rectangle, and pictures too small to analyse.
 */
#include "Imaging/PaperFinder.h"
#include "Support/Printers.h"

#include "PaperPictures.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

namespace {

// A sheet of 560 x 420 pixels turned by degrees about the desk's centre.
QPolygonF sheet(double degrees)
{
    // QTransform applies the last call first, so the sheet turns about its own centre and then
    // moves to (640, 360).
    const QTransform turn = QTransform().translate(640, 360).rotate(degrees);
    return turn.map(QPolygonF(QRectF(-280, -210, 560, 420)));
}

void expectCorner(NormPoint found, QPointF drawn)
{
    // The tolerance is a share of each side: 19.2 pixels across, 10.8 down.
    EXPECT_NEAR(found.x, drawn.x() / 1280, 0.015);
    EXPECT_NEAR(found.y, drawn.y() / 720, 0.015);
}

}

TEST(PaperFinder, FindsADrawnSheetOnTheDesk)
{
    for (double degrees : {0.0, 7.0, -12.0}) {
        SCOPED_TRACE(degrees);
        const QPolygonF corners = sheet(degrees);
        const auto quad = PaperFinder::detect(PaperPictures::sheetOnDesk(corners));
        ASSERT_TRUE(quad);
        // Drawn top-left, top-right, bottom-right, bottom-left, as the quad names them.
        expectCorner(quad->tl, corners[0]);
        expectCorner(quad->tr, corners[1]);
        expectCorner(quad->br, corners[2]);
        expectCorner(quad->bl, corners[3]);
        EXPECT_GE(quad->confidence, PaperFinder::minConfidence);
        EXPECT_LE(quad->confidence, 1.0);
    }
}

TEST(PaperFinder, RectangleLimits)
{
    struct Case { const char *name; QRectF sheet; bool found; };
    // The strip covers 19.5 % of the desk, but its sides are about 5.6 to 1; the small sheet is
    // 1.2 to 1, but covers only 1.3 %.
    const Case cases[] = {
        {"A4-like", {340, 110, 600, 480}, true},
        {"a strip too thin for a sheet", {140, 300, 1000, 180}, false},
        {"too small", {600, 330, 120, 100}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = PaperFinder::rectangles(PaperPictures::sheetOnDesk(QPolygonF(c.sheet)));
        // Finding no sheet is an empty list, not an empty optional.
        ASSERT_TRUE(found);
        EXPECT_EQ(!found->isEmpty(), c.found);
        EXPECT_LE(found->size(), PaperFinder::maxCandidates);
    }
}

TEST(PaperFinder, WithoutARectangleTheWhiteSheetAnalysisAnswers)
{
    const QImage desk = PaperPictures::desk([](QPainter &p) { p.drawEllipse(QRectF(300, 120, 680, 480)); });

    const auto found = PaperFinder::rectangles(desk);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEmpty());
    // The two answers are compared with each other, so this holds whatever detectWhiteSheet
    // returns, including nothing.
    EXPECT_EQ(PaperFinder::detect(desk), PaperFinder::detectWhiteSheet(desk));
}

TEST(PaperFinder, TinyPicturesGiveNothing)
{
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    EXPECT_EQ(PaperFinder::detect(dot), std::nullopt);
    EXPECT_EQ(PaperFinder::detectWhiteSheet(dot), std::nullopt);
    EXPECT_EQ(PaperFinder::detect(QImage()), std::nullopt);
}
