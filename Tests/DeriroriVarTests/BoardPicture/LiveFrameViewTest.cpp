/*
 * Checks how a live picture view scales, centres and paints its picture, how a picture is pushed
 * to the views below a root item, and how picture sizes are logged. The fit and smoothing rules
 * are called as plain functions with worked numbers. The painting tests put a view in a coloured
 * window, set a picture, still or status text, grab the window and read single pixels. The window
 * colour differs from the view's black, so a pixel tells apart "black was drawn" and "nothing was
 * drawn". Each grab is taken after the setters, so it shows the state they left.
 */
#include "PictureRig.h"

#include "DeskShell/PhoneBoardChrome.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Views/LiveFrameView.h"

#include <gtest/gtest.h>

using namespace PictureRig;

namespace {

// The host is declared before the view, so it is built first and destroyed last. The view
// therefore leaves the scene while the window still exists.
struct FramedView {
    explicit FramedView(QSize size, const QString &windowName = {}) : host(size, QColor(40, 90, 160), windowName)
    {
        view.setParentItem(host.root());
        view.setSize(size);
    }
    ItemWindow host;
    LiveFrameView view;
};

// Pixels that are neither near black nor near white.
int greys(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int l = image.pixelColor(x, y).lightness();
            // The comparison counts as 0 or 1. Both bounds are strict, so lightness 41 to 214 is
            // grey, while pure black and pure white add nothing.
            count += l > 40 && l < 215;
        }
    return count;
}

} // namespace

TEST(LiveFrameFit, PlacesThePictureAsLargeAsFitsAndCentred)
{
    struct Case {
        const char *name;
        QSize picture;
        QSizeF area;
        QRectF expected;
    };
    // The smaller of the two side ratios sets the scale, and the space left over is split evenly.
    // For 1280x720 in 900x720 the ratios are 0.703125 and 1, so the picture becomes 900 x 506.25
    // and starts at (720 - 506.25) / 2 = 106.875. For 400x300 in 1296x729 the height decides: 2.43
    // gives a width of 972 and leaves 162 on each side.
    const Case cases[] = {
        {"same shape", {1920, 1080}, {960, 540}, {0, 0, 960, 540}},
        {"wide picture in a taller area", {1280, 720}, {900, 720}, {0, 106.875, 900, 506.25}},
        {"4:3 in a wide area", {400, 300}, {1296, 729}, {162, 0, 972, 729}},
        {"tall picture in a wide area", {300, 400}, {400, 300}, {87.5, 0, 225, 300}},
        {"height 0 counts as 1", {5, 0}, {100, 100}, {0, 40, 100, 20}},
        {"no picture: the whole area", {0, 0}, {320, 200}, {0, 0, 320, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveFrameView::fitted(c.picture, c.area), c.expected);
    }
}

TEST(LiveFrameFit, OnlyAnEnlargedPictureIsSmoothed)
{
    struct Case {
        const char *name;
        QSize picture;
        QSizeF view;
        double scale;
        bool smooth;
    };
    // What counts is view points times the window scale, divided by picture pixels. 960 x 2 / 1910
    // is about 1.005 and still passes as pixel for pixel, while 1920 / 1880 is about 1.021 and is
    // smoothed. 499 x 2 / 1000 is 0.998, a reduction, so it stays unsmoothed.
    const Case cases[] = {
        {"pixel for pixel", {1920, 1080}, {960, 540}, 2, false},
        {"enlarged by 1.5", {1280, 720}, {960, 540}, 2, true},
        {"shrunk to half", {3840, 2160}, {960, 540}, 2, false},
        {"within 0.01 of pixel for pixel", {1910, 1075}, {960, 540}, 2, false},
        {"just beyond 0.01", {1880, 1060}, {960, 540}, 2, true},
        {"a little smaller", {1000, 1000}, {499, 499}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveFrameView::smooths(c.picture, c.view, c.scale), c.smooth);
    }
}

TEST(LiveFrameView, PicturesStandCentredBetweenBlackBands)
{
    struct Case {
        const char *name;
        QSize picture;
        QList<QPointF> black;
        QList<QPointF> picturePoints;
    };
    // In the 400x300 view the wide picture covers y 100 to 200 and the tall one x 150 to 250. The
    // picture points lie 5 or 15 inside those edges, so a picture that is off centre or wrongly
    // scaled fails.
    const Case cases[] = {
        {"wide picture: bands above and below", {400, 100}, {{200, 20}, {200, 280}}, {{200, 150}, {5, 115}, {395, 185}}},
        {"tall picture: bands left and right", {100, 300}, {{20, 150}, {380, 150}}, {{200, 150}, {155, 5}, {245, 295}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramedView framed(QSize(400, 300));
        framed.view.setImage(filled(c.picture, QColor(250, 250, 250)));
        // The part before the colon names the grab, because the name may become a file name: "wide
        // picture" or "tall picture".
        const QImage shot = framed.host.grab(QStringLiteral("liveframe-") + QString::fromUtf8(c.name).section(u':', 0, 0));
        for (QPointF p : c.black)
            EXPECT_EQ(at(shot, p), QColor(Qt::black)) << p.x() << "," << p.y();
        for (QPointF p : c.picturePoints)
            EXPECT_GT(at(shot, p).lightness(), 240) << p.x() << "," << p.y();
    }
}

TEST(LiveFrameView, WithoutAPictureOnlyBlackAndTooSmallNothingAtAll)
{
    FramedView framed(QSize(400, 300));
    QImage shot = framed.host.grab(QStringLiteral("liveframe-empty"));
    EXPECT_EQ(at(shot, {200, 150}), QColor(Qt::black));
    // The row lies near the one where the phone board test finds its title, 22 above the middle
    // and a little down. This window has no name, so that row has to stay black.
    EXPECT_EQ(at(shot, {200, 150 - 22 + 8}), QColor(Qt::black)) << "no waiting lines outside the phone board";

    // A side of 1 counts as too small even when the other is full length. The point (0, 0) lies
    // inside both thin views, so seeing the window colour there proves that nothing was painted.
    for (QSizeF size : {QSizeF(400, 1), QSizeF(1, 300)}) {
        framed.view.setImage(filled({64, 48}, Qt::white));
        framed.view.setSize(size);
        shot = framed.host.grab(QStringLiteral("liveframe-thin"));
        EXPECT_EQ(at(shot, {0, 0}), QColor(40, 90, 160)) << "not even the black fill";
    }
}

TEST(LiveFrameView, TheNearestPixelUnlessEnlarged)
{
    struct Case {
        const char *name;
        QImage picture;
        bool smooth;
    };
    // Against the 300x300 view these are enlarged 30 times, shown 1:1 and halved. Squares of one
    // pixel make blending visible: taking the nearest pixel can only give pure black or white,
    // while smoothing mixes them into greys.
    const Case cases[] = {
        {"enlarged: smoothed", checkerboard({10, 10}, 1), true},
        {"shown pixel for pixel", checkerboard({300, 300}, 1), false},
        {"shrunk to half", checkerboard({600, 600}, 1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramedView framed(QSize(300, 300));
        // The table assumes one device pixel per point. At a ratio of 2 the 300x300 picture would
        // be enlarged and smoothed, so the case stops here instead of failing misleadingly.
        ASSERT_EQ(framed.host.window.effectiveDevicePixelRatio(), 1.0);
        framed.view.setImage(c.picture);
        const QImage shot = framed.host.grab(QStringLiteral("liveframe-checker-%1").arg(c.picture.width()));
        const int mixed = greys(shot, QRect(100, 100, 100, 100));
        if (c.smooth)
            EXPECT_GT(mixed, 1000);
        else
            EXPECT_EQ(mixed, 0);
    }
}

TEST(LiveFrameView, TheStillLiesExactlyOverThePicture)
{
    FramedView framed(QSize(400, 300));
    framed.view.setImage(filled({160, 90}, QColor(220, 30, 30)));
    framed.view.setClarity(filled({40, 40}, QColor(30, 200, 30)));
    QImage shot = framed.host.grab(QStringLiteral("liveframe-still"));
    // The 16:9 picture fills 400 x 225 from y 37.5; the square still is stretched to it.
    EXPECT_TRUE(near(at(shot, {200, 150}), QColor(30, 200, 30))) << text(at(shot, {200, 150}));
    // This point and the next lie 4.5 inside the picture's top and bottom edges. A still that kept
    // its square shape would be 225 wide, from x 87.5 to 312.5, and would miss both.
    EXPECT_TRUE(near(at(shot, {5, 42}), QColor(30, 200, 30))) << text(at(shot, {5, 42}));
    EXPECT_TRUE(near(at(shot, {395, 258}), QColor(30, 200, 30))) << text(at(shot, {395, 258}));
    EXPECT_EQ(at(shot, {200, 30}), QColor(Qt::black));

    // A null image takes the still away. The red picture below must reappear without being set
    // again.
    framed.view.setClarity(QImage());
    shot = framed.host.grab(QStringLiteral("liveframe-still-gone"));
    EXPECT_TRUE(near(at(shot, {200, 150}), QColor(220, 30, 30))) << text(at(shot, {200, 150}));
}

TEST(LiveFrameView, AStatusTextSitsOnAPlateInTheMiddleOnlyOverAPicture)
{
    const QColor paper(240, 240, 240);
    FramedView framed(QSize(600, 400));
    // The plate is 12.6 points taller than the text above and below it.
    const QPointF plateTop(300, 200 - 16);
    framed.view.setStatusOverlay(QStringLiteral("双手放到桌面上"));
    QImage shot = framed.host.grab(QStringLiteral("liveframe-status-no-picture"));
    EXPECT_EQ(at(shot, plateTop), QColor(Qt::black)) << "no plate without a picture";

    framed.view.setImage(filled({600, 400}, paper));
    shot = framed.host.grab(QStringLiteral("liveframe-status"));
    // The sample sits beside and above the middle. Black at 0.55 leaves 0.45 of the paper's 240,
    // which is 108.
    const QColor plate = at(shot, QPointF(300 - 60, 200 - 28));
    EXPECT_TRUE(near(plate, QColor(108, 108, 108), 6)) << text(plate) << ": black at 0.55 over the picture";
    EXPECT_EQ(at(shot, {300, 100}), paper);
    EXPECT_EQ(at(shot, {60, 200}), paper) << "the plate hugs the text";

    framed.view.setStatusOverlay(QString());
    shot = framed.host.grab(QStringLiteral("liveframe-status-empty"));
    EXPECT_EQ(at(shot, QPointF(300 - 60, 200 - 28)), paper) << "an empty text draws no plate";
}

TEST(LiveFrameView, ThePhoneBoardWindowWaitsWithTwoLines)
{
    // The identifier becomes the window's object name, and that is what brings up the waiting
    // lines. No picture is set, as the lines stand in for one.
    FramedView framed(QSize(800, 450), PhoneBoardChrome::identifier);
    const QImage shot = framed.host.grab(QStringLiteral("liveframe-phone-board-waiting"));
    const int middle = 225;
        int titleWhite = 0;
    // One pixel row, y 217, is scanned across the full width and bright pixels are counted. The
    // check thus doesn't depend on where the font places each letter.
    for (int x = 0; x < 800; ++x)
        titleWhite += shot.pixelColor(x, middle - 22 + 14).lightness() > 230;
    EXPECT_GT(titleWhite, 20);
    EXPECT_GT(greys(shot, QRect(0, middle + 14, 800, 20)), 20) << "the grey waiting line";
    EXPECT_EQ(at(shot, {400, 60}), QColor(Qt::black));
    EXPECT_EQ(at(shot, {400, middle - 30}), QColor(Qt::black)) << "nothing above the title";
}

TEST(BoardPicturePush, EveryLivePictureUnderTheRootGetsThePictureAndKeepsTheRest)
{
    // The items live on the stack, parents first, so each child is destroyed before its parent and
    // no parent deletes an item it doesn't own.
    QQuickItem root;
    LiveFrameView first(&root);
    QQuickItem between(&root);
    LiveFrameView nested(&between);
    first.setClarity(filled({4, 4}, Qt::green));
    first.setStatusOverlay(QStringLiteral("双手放到桌面上"));
    const QImage picture = filled({32, 18}, Qt::red);

    BoardPicturePush::paint(picture, &root, false);
    // Copies of a QImage share one cache key until one is changed, so equal keys show that the
    // view holds this very picture and not a converted one.
    EXPECT_EQ(first.image().cacheKey(), picture.cacheKey());
    EXPECT_EQ(nested.image().cacheKey(), picture.cacheKey());
    EXPECT_FALSE(first.clarity().isNull());
    EXPECT_EQ(first.statusOverlay(), QStringLiteral("双手放到桌面上"));

    // A null root must be harmless and reach no view. The last check would find blue in the first
    // view otherwise.
    BoardPicturePush::paint(filled({8, 8}, Qt::blue), nullptr, true);
    // Starting at the inner item, the null picture clears the view below it and leaves its sibling
    // alone.
    BoardPicturePush::paint(QImage(), &between, true);
    EXPECT_TRUE(nested.image().isNull());
    EXPECT_EQ(first.image().cacheKey(), picture.cacheKey()) << "outside that root";
}

TEST(LiveFrameLog, WritesTheFirstSizeAndEveryChangeOnly)
{
    TestEnvironment env;
    LiveFrameLog log;
    // No picture is logged as 0x0. Six notes give four lines: the second empty note and the white
    // 1280x720 repeat the size before them, while swapped sides count as a new size.
    log.note(std::nullopt);
    log.note(std::nullopt);
    log.note(filled({1280, 720}, Qt::gray));
    log.note(filled({1280, 720}, Qt::white));
    log.note(filled({720, 1280}, Qt::white));
    log.note(std::nullopt);
    EXPECT_EQ(traceLines(env), QStringList({"status liveframe 0x0", "status liveframe 1280x720",
                                            "status liveframe 720x1280", "status liveframe 0x0"}));
}
