#include "../BoardPicture/PictureRig.h"

#include "Guides/OpeningGuidePainter.h"

#include "Support/Printers.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace OpeningGuidePainter;

QImage frame(QSize size, double t)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, size, t);
    return image;
}

bool blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

bool near(const QColor &seen, const QColor &wanted, int tolerance = 4)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance
           && std::abs(seen.blue() - wanted.blue()) <= tolerance && std::abs(seen.alpha() - wanted.alpha()) <= tolerance;
}

QColor opaque(QColor c, int alpha = 255)
{
    c.setAlpha(alpha);
    return c;
}

// Pixels in the rectangle as dark as the question's ink on paper.
int inkPixels(const QImage &image, const QRectF &area)
{
    int dark = 0;
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() < 110)
                ++dark;
        }
    }
    return dark;
}

// Pixels in the rectangle that are not the plain paper colour (hands, box, text).
int offPaperPixels(const QImage &image, const QRectF &area)
{
    int off = 0;
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!near(image.pixelColor(x, y), OpeningGuidePainter::palette().paper, 6))
                ++off;
        }
    }
    return off;
}

// top at opacity a over bottom at opacity b, on a transparent ground.
QColor over(QColor top, double a, QColor bottom, double b)
{
    const double alpha = a + b * (1 - a);
    const auto mix = [&](double t, double u) { return int(std::lround((t * a + u * b * (1 - a)) / alpha)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()),
                  int(std::lround(alpha * 255)));
}

const QSize desk(1280, 800);
const QRectF deskRect(QPointF(0, 0), QSizeF(desk));

TEST(OpeningGuidePainter, DrawsNothingOutsideItsCanvasAndTime)
{
    struct Case {
        const char *name;
        QSize size;
        double t;
    };
    const Case cases[] = {
        {"canvas 8 wide", {8, 500}, 1000},
        {"canvas 8 high", {500, 8}, 1000},
        {"at the start master is 0", desk, 0},
        {"negative time counts as 0", desk, -50},
        {"not a number counts as 0", desk, std::numeric_limits<double>::quiet_NaN()},
        {"at the end", desk, 8700},
        {"after the end", desk, 12000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(blank(frame(c.size, c.t)));
    }
    EXPECT_FALSE(blank(frame({9, 9}, 1000)));
}

TEST(OpeningGuidePainter, ScaleAndFadeFollowTheCanvasAndTheClock)
{
    EXPECT_DOUBLE_EQ(sceneScale({1280, 800}), 1);
    EXPECT_DOUBLE_EQ(sceneScale({2560, 1600}), 2);
    EXPECT_DOUBLE_EQ(sceneScale({900, 600}), 0.72); // 0.703 raised to the floor
    EXPECT_DOUBLE_EQ(master(160), 0.5);
    EXPECT_DOUBLE_EQ(master(1000), 1);
    EXPECT_DOUBLE_EQ(master(8350), 0.5);
    EXPECT_DOUBLE_EQ(ss(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(ss(-3), 0);
    EXPECT_DOUBLE_EQ(ss(7), 1);
}

TEST(OpeningGuidePainter, TheFrameBoxGrowsFromASmallSquareToTheQuestion)
{
    const FrameGeometry g = frameGeometry(deskRect, 1);
    EXPECT_EQ(g.question, QRectF(143.36, 280, 430.08, 184));
    EXPECT_FALSE(frameBox(g, 1, 1200)); // s1 = 0.126: not drawn yet
    const auto early = frameBox(g, 1, 1300);
    ASSERT_TRUE(early);
    const double k = 0.35 * ss(300.0 / 900);
    EXPECT_NEAR(k, 0.091, 0.001);
    EXPECT_NEAR(early->width(), 16 + (g.question.width() - 16) * k, 1e-9);
    EXPECT_NEAR(early->height(), 16 + (g.question.height() - 16) * k, 1e-9);
    EXPECT_EQ(early->center(), g.question.center());
    EXPECT_EQ(frameBox(g, 1, 3000), g.question);
    EXPECT_EQ(frameBox(g, 1, 5000), g.question); // it stays on the paper to the end
}

TEST(OpeningGuidePainter, PixelsAtTheStatedInstants)
{
    const Palette &c = palette();
    const FrameGeometry g = frameGeometry(deskRect, 1);
    const QPointF bar(640, 394); // the companion card's accent bar, y0 + 68 + 2
    const QPointF paperCorner(g.paper.left() + 12, g.paper.bottom() - 20);
    const QPointF leftPalmAtQuestion(g.question.left() + 18, g.question.top() + 28);

    // Half strength: the bar at half opacity over its plate at half its own.
    const QImage fadingIn = frame(desk, 160);
    EXPECT_TRUE(near(PictureRig::at(fadingIn, bar), over(c.accent, 0.5, c.shade, 0.5 * companionPlateAlpha), 2));

    const QImage companion = frame(desk, 1000);
    PictureRig::keep(companion, QStringLiteral("opening-guide-1000"));
    EXPECT_TRUE(near(PictureRig::at(companion, bar), c.accent));
    EXPECT_TRUE(near(PictureRig::at(companion, {640, 1}), opaque(c.shade, 70), 2)); // the top vignette
    EXPECT_EQ(PictureRig::at(companion, paperCorner).alpha(), 0);                    // no scene yet

    // Between 2100 and 2400 the scene's layer shows but holds nothing yet.
    const QImage between = frame(desk, 2300);
    EXPECT_EQ(PictureRig::at(between, paperCorner).alpha(), 0);
    EXPECT_LT(PictureRig::at(between, bar).alpha(), 255);
    EXPECT_GT(PictureRig::at(between, bar).alpha(), 0);

    // L = 1200: the hands pinch at the question box's corners; L = 1300: they moved in with the box.
    const QImage atCorners = frame(desk, 3600);
    PictureRig::keep(atCorners, QStringLiteral("opening-guide-3600"));
    EXPECT_TRUE(near(PictureRig::at(atCorners, paperCorner), c.paper));
    const QRectF aroundLeftPalm(leftPalmAtQuestion - QPointF(30, 30), QSizeF(40, 40));
    EXPECT_GT(offPaperPixels(atCorners, aroundLeftPalm), 100);
    const QImage movedIn = frame(desk, 3700);
    EXPECT_EQ(offPaperPixels(movedIn, aroundLeftPalm), 0);
    const QRectF small = *frameBox(g, 1, 1300);
    EXPECT_GT(offPaperPixels(movedIn, QRectF(small.left() - 12, small.top(), 40, 40)), 100);

    // The question text is on the paper until the card lifts it into the dialog (L = 3800).
    const QImage onPaper = frame(desk, 5300);
    EXPECT_GT(inkPixels(onPaper, g.question.adjusted(60, 40, -60, -40)), 200);
    const QImage lifted = frame(desk, 6200);
    PictureRig::keep(lifted, QStringLiteral("opening-guide-6200"));
    EXPECT_EQ(inkPixels(lifted, g.question.adjusted(4, 4, -4, -4)), 0);
    EXPECT_TRUE(near(PictureRig::at(lifted, {g.slot.left() + 3, g.slot.center().y()}), c.accent)); // card strip
    EXPECT_GT(inkPixels(lifted, g.slot), 200);

    const QImage reply = frame(desk, 8000);
    PictureRig::keep(reply, QStringLiteral("opening-guide-8000"));
    EXPECT_TRUE(near(PictureRig::at(reply, {g.reply.right() - 30, g.reply.top() + 6}), c.replyFill));
    EXPECT_EQ(PictureRig::at(reply, bar).alpha(), 0); // the companion card is long gone
}

TEST(OpeningGuidePainter, APaperTooShortForTheQuestionGetsNoTextLines)
{
    // At height 100 the first line (P.minY + 28) lies below Q.minY - 8.
    const QSize flat(1280, 100);
    const double s = sceneScale(flat);
    const FrameGeometry g = frameGeometry(QRectF(QPointF(0, 0), QSizeF(flat)), s);
    ASSERT_LT(g.question.top() - 8 * s, g.paper.top() + 28 * s);
    const QImage image = frame(flat, 6400); // the question text has left the paper
    const QColor line = palette().paperLine;
    for (int x = int(g.paper.left() + 22 * s) + 2; x < int(g.paper.left() + 0.46 * g.paper.width()); x += 5)
        EXPECT_FALSE(near(PictureRig::at(image, {double(x), g.paper.top() + 28 * s + 3}), line, 3)) << x;
}

// Relative luminance of an sRGB colour, 0 for black and 1 for white.
double luminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// How far the lightest pixel of a caption line stands out from the ground beside the line.
double captionContrast(const QImage &image, const QRectF &line, QPointF ground)
{
    double lightest = 0;
    const QRect r = line.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            lightest = std::max(lightest, luminance(image.pixelColor(x, y)));
    return (lightest + 0.05) / (luminance(PictureRig::at(image, ground)) + 0.05);
}

// The companion card and the caption are light ink on the board; they have to read over
// whatever page the board shows, from white paper to the dark desk.
TEST(OpeningGuidePainter, TheCompanionCardAndTheCaptionReadOverALightAndADarkBoard)
{
    struct Case {
        const char *name;
        QColor board;
        QSize size = desk;
    };
    const Case cases[] = {
        {"white paper", Qt::white},
        {"the scene's own paper colour", palette().paper},
        {"a grey page", QColor(150, 150, 150)},
        {"the dark desk", QColor(11, 15, 24)},
        {"white paper in the desk's smallest window", Qt::white, {1100, 720}},
        {"white paper on a large screen", Qt::white, {2560, 1440}},
    };
    const auto onBoard = [](const Case &c, double t, const char *what) {
        QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.board);
        {
            QPainter painter(&image);
            paint(painter, c.size, t);
        }
        PictureRig::keep(image, QStringLiteral("opening-guide-%1-%2x%3-%4")
                                    .arg(QLatin1String(what))
                                    .arg(c.size.width())
                                    .arg(c.size.height())
                                    .arg(c.board.name().mid(1)));
        return image;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF canvas(QPointF(0, 0), QSizeF(c.size));
        const double s = sceneScale(c.size);

        const QImage card = onBoard(c, 1000, "companion"); // the card at full strength
        const QRectF cardPlate = companionPlate(canvas, s);
        ASSERT_TRUE(canvas.contains(cardPlate));
        const double y1 = canvas.top() + 0.3 * canvas.height() + 84 * s;
        const QRectF title(cardPlate.left(), y1 - 60 * s, cardPlate.width(), 50 * s);
        const QRectF line(cardPlate.left(), y1 + 20 * s, cardPlate.width(), 26 * s);
        const QPointF besideCard(cardPlate.left() + 20 * s, y1);
        EXPECT_GE(captionContrast(card, title, besideCard), 4.5);
        EXPECT_GE(captionContrast(card, line, besideCard), 4.5);

        const QImage image = onBoard(c, 4000, "caption"); // the caption at full strength, the hands on the paper
        const QRectF plate = captionPlate(canvas, s);
        ASSERT_TRUE(canvas.contains(plate));
        const double y0 = canvas.bottom() - 168 * s;
        // The lines' bands, and ground inside the plate beside them.
        const QRectF caption(plate.left(), y0 + 12 * s, plate.width(), 26 * s);
        const QRectF sub(plate.left(), y0 + 42 * s, plate.width(), 20 * s);
        const QPointF beside(plate.left() + 14 * s, y0 + 42 * s);
        // Both lines as clear as ordinary text asks for (4.5:1), not only the larger caption.
        EXPECT_GE(captionContrast(image, caption, beside), 4.5);
        EXPECT_GE(captionContrast(image, sub, beside), 4.5);
        // Outside the plate the board is left as it was, apart from the vignette.
        EXPECT_TRUE(PictureRig::near(PictureRig::at(image, {plate.left() - 20 * s, y0 + 4 * s}), c.board, 8));
    }
}

// The drawer's card as the board places it: 420 wide, 8 from the top, the right and the bottom,
// moved left by dragged.
QRectF drawerCard(QSize board, double dragged = 0)
{
    return {board.width() - 8 - 420 - dragged, 8, 420, board.height() - 16.0};
}

TEST(OpeningGuidePainter, TheStageIsTheWiderStripTheDrawerLeavesFree)
{
    const QSize smallest(1100, 720);
    const QSize large(1920, 1080);
    struct Case {
        const char *name;
        QSize size;
        QRectF drawer;
        QRectF stage;
    };
    const Case cases[] = {
        {"no drawer", smallest, {}, {0, 0, 1100, 720}},
        {"docked", smallest, drawerCard(smallest), {0, 0, 664, 720}},
        {"docked on a large screen", large, drawerCard(large), {0, 0, 1484, 1080}},
        {"dragged a little left", smallest, drawerCard(smallest, 40), {0, 0, 624, 720}},
        {"dragged to the left edge", smallest, drawerCard(smallest, 664), {436, 0, 664, 720}},
        // Neither side can hold the cards: they keep the whole canvas.
        {"dragged to the middle", smallest, drawerCard(smallest, 332), {0, 0, 1100, 720}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF stage = OpeningGuidePainter::stage(QSizeF(c.size), c.drawer);
        EXPECT_EQ(stage, c.stage);
        for (const QRectF &card : cards(stage))
            EXPECT_TRUE(stage.contains(card));
    }
}

// The banners as the top column stacks them under the bar: the keyboard notice and, 8 below,
// the microphone line, both centred left of a drawer of the given reserve.
QRectF bannerArea(QSize board, double reserve = 0)
{
    const double centre = (board.width() - reserve) / 2;
    return {centre - 180, 104, 360, 77};
}

// Where the banners show, the cards lie below them and their padding, inside the stage, with the
// caption off the paper and the dialog; the stage comes down only when the cards would touch them.
TEST(OpeningGuidePainter, TheCardsKeepBelowTheBanners)
{
    const QSize smallest(1100, 720);
    const QSize large(1920, 1080);
    struct Case {
        const char *name;
        QSize size;
        QRectF drawer;
        QRectF banners;
        bool lowered; // false: the stage is the one without banners
    };
    const Case cases[] = {
        {"both banners, no drawer", smallest, {}, bannerArea(smallest), true},
        {"both banners beside the docked drawer", smallest, drawerCard(smallest), bannerArea(smallest, 436), true},
        {"both banners on a large screen", large, {}, bannerArea(large), true},
        // The notice alone ends above the dialog's title on a large screen: nothing moves.
        {"one banner on a large screen", large, {}, {780, 104, 360, 37}, false},
        // A banner over the right strip leaves the cards beside the drawer dragged to the left edge.
        {"banner over the drawer", smallest, drawerCard(smallest, 664), {0, 104, 400, 77}, false},
        // Below a banner this low the cards cannot fit: they keep their place.
        {"banner too low to clear", smallest, {}, {370, 104, 360, 420}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF without = OpeningGuidePainter::stage(QSizeF(c.size), c.drawer);
        const QRectF stage = OpeningGuidePainter::stage(QSizeF(c.size), c.drawer, c.banners);
        const QList<QRectF> laid = cards(stage);
        ASSERT_EQ(laid.size(), 6);
        for (const QRectF &card : laid)
            EXPECT_TRUE(stage.contains(card));
        EXPECT_FALSE(laid.at(5).intersects(laid.at(1)));
        EXPECT_FALSE(laid.at(5).intersects(laid.at(2)));
        if (!c.lowered) {
            EXPECT_EQ(stage, without);
            continue;
        }
        EXPECT_EQ(stage.left(), without.left());
        EXPECT_EQ(stage.width(), without.width());
        EXPECT_EQ(stage.bottom(), without.bottom());
        EXPECT_GT(stage.top(), 0);
        // Only as far down as needed: the stage itself still reaches up beside the banners.
        EXPECT_LT(stage.top(), c.banners.bottom());
        const QRectF keepOut = c.banners.adjusted(-bannerPadding, 0, bannerPadding, bannerPadding);
        for (const QRectF &card : laid)
            EXPECT_FALSE(card.intersects(keepOut)) << card.top() << " under " << keepOut.bottom();
    }
}

// Beside the drawer only the vignette's faint shade reaches under it, whatever the instant.
TEST(OpeningGuidePainter, NothingButTheVignetteLiesUnderTheDrawer)
{
    const QSize smallest(1100, 720);
    const QRectF drawer = drawerCard(smallest);
    const QRect under = drawer.adjusted(-8, 0, 0, 0).toAlignedRect();
    for (const double t : {1000.0, 3600.0, 4400.0, 6200.0, 8000.0}) {
        SCOPED_TRACE(t);
        QImage image(smallest, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paint(painter, QSizeF(smallest), t, drawer);
        }
        PictureRig::keep(image, QStringLiteral("opening-guide-beside-drawer-%1").arg(t));
        int strongest = 0;
        for (int y = under.top(); y <= under.bottom(); ++y)
            for (int x = under.left(); x <= under.right(); ++x)
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        EXPECT_LE(strongest, 70);
        // The scene is drawn, beside the drawer.
        EXPECT_FALSE(blank(image.copy(0, 0, under.left(), smallest.height())));
    }
}

TEST(OpeningGuideHandPainter, OutlinesNeedEnoughPoints)
{
    EXPECT_TRUE(OpeningGuideHandPainter::palmOutline(QList<OpeningGuidePoint>(17)).isEmpty());
    EXPECT_FALSE(OpeningGuideHandPainter::palmOutline(OpeningGuideHandModel::landmarks(0)).isEmpty());
    EXPECT_TRUE(OpeningGuideHandPainter::fingerOutline({{0, 0}}, 9, 6).isEmpty());
    // Two points straight up: a band 9 wide at the root, a rounded tip 6 wide beyond the last point.
    const QPainterPath finger = OpeningGuideHandPainter::fingerOutline({{0, 0}, {0, 50}}, 9, 6);
    const QRectF bounds = finger.boundingRect();
    EXPECT_NEAR(bounds.left(), -4.5, 1e-9);
    EXPECT_NEAR(bounds.right(), 4.5, 1e-9);
    EXPECT_GT(bounds.bottom(), 50);
    EXPECT_TRUE(finger.contains(QPointF(0, 25)));
    EXPECT_FALSE(finger.contains(QPointF(4, 49)));
}

} // namespace
