/*
 * Checks the ImageWork picture functions on small drawn images whose right answers can be worked
 * out by hand. The helpers make one-colour images, encode pages as JPEG and compare colours within
 * a tolerance, because lossy encoding shifts them. Table-driven tests wrap each row in
 * SCOPED_TRACE, so a failure names its case. Empty images and other unusable input are checked
 * next to the normal results, since each function has its own answer for them: no value, zero,
 * zero bytes or a huge score.
 */
#include "Imaging/ImageWork.h"
#include "Support/Printers.h"
#include "Support/QrRead.h"
#include "Support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <limits>

namespace {

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

QByteArray jpegOf(const QImage &image)
{
    auto bytes = ImageWork::jpeg(image, 0.9);
    // A failed encoding turns into an empty array here, so it shows up later as a page that cannot
    // be read.
    return bytes ? *bytes : QByteArray();
}

// Each channel is compared by itself, and a difference of exactly the tolerance still passes.
// Callers pass 2 where no JPEG is involved and 40 for pages that were encoded, placed on the sheet
// and encoded again.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

}

TEST(ImageWorkPictures, JpegDecodesAtItsSizeAndQualityShowsInTheBytes)
{
    QImage image = filled(320, 200, QColor(200, 180, 150));
    // The temporary painter ends with this statement, so the drawing is finished before the image
    // is read. The outline gives the encoder detail to spend bytes on.
    QPainter(&image).drawEllipse(40, 40, 200, 100);
    const auto high = ImageWork::jpeg(image, 1.0);
    const auto low = ImageWork::jpeg(image, 0.2);
    ASSERT_TRUE(high && low);
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_TRUE(high->startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(*high).size(), QSize(320, 200));
    EXPECT_LT(low->size(), high->size());
    EXPECT_EQ(ImageWork::jpeg(QImage(), 0.85), std::nullopt);
    // NaN compares false with both ends of a range, so a plain range check could let it through.
    EXPECT_EQ(ImageWork::jpeg(image, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(ImageWorkPictures, DownscaledCutsOnlyTheLongEdge)
{
    struct Case { const char *name; QSize size; int edge; QSize expected; bool same; };
    // The long edge sets the scale for both sides: 3000x1000 at edge 960 gives 1000 * 960 / 3000 =
    // 320, and 1200x1600 gives 1200 * 960 / 1600 = 720.
    const Case cases[] = {
        {"fits already: the same image", {100, 50}, 960, {100, 50}, true},
        {"landscape", {3000, 1000}, 960, {960, 320}, false},
        {"portrait", {1200, 1600}, 960, {720, 960}, false},
        {"exactly the edge", {960, 540}, 960, {960, 540}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = filled(c.size.width(), c.size.height(), Qt::darkCyan);
        const QImage out = ImageWork::downscaled(image, c.edge);
        EXPECT_EQ(out.size(), c.expected);
        // Copies of a QImage share their cache key until one is changed, so equal keys mean the
        // input came back without new pixels.
        EXPECT_EQ(out.cacheKey() == image.cacheKey(), c.same);
    }
}

TEST(ImageWorkPictures, SharpenedSteepensEdgesWithoutShiftingColour)
{
    QImage step = filled(64, 32, QColor(100, 100, 100));
    // Columns 0 to 31 stay at 100 and columns 32 to 63 become 150, which puts the edge between
    // pixels 31 and 32.
    QPainter(&step).fillRect(32, 0, 32, 32, QColor(150, 150, 150));
    const auto sharp = ImageWork::sharpened(step);
    ASSERT_TRUE(sharp);
    ASSERT_EQ(sharp->size(), step.size());
    EXPECT_LT(qGray(sharp->pixel(31, 16)), 100); // darker just before the edge
    EXPECT_GT(qGray(sharp->pixel(32, 16)), 150); // brighter just after it
    EXPECT_EQ(qGray(sharp->pixel(4, 16)), 100);  // flat parts stay

    const auto red = ImageWork::sharpened(filled(16, 16, QColor(200, 40, 30)));
    ASSERT_TRUE(red);
    EXPECT_TRUE(near(red->pixelColor(8, 8), QColor(200, 40, 30), 2));
    EXPECT_EQ(ImageWork::sharpened(QImage()), std::nullopt);
}

TEST(ImageWorkPictures, StitchedSheetPutsPagesInRowsOfFourWithLabels)
{
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    QList<QByteArray> pages;
    for (const QColor &c : colours)
        pages.append(jpegOf(filled(400, 300, c)));

    struct Case { const char *name; int count; QSize sheet; };
    // Cells repeat every 250 by 190 pixels after a margin of 10. Three pages need 3 * 250 + 10 =
    // 760 by 200; five wrap after four columns, giving 4 * 250 + 10 = 1010 by 2 * 190 + 10 = 390.
    const Case cases[] = {{"three pages", 3, {760, 200}}, {"five pages", 5, {1010, 390}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto sheet = ImageWork::stitchPages(pages.mid(0, c.count));
        ASSERT_TRUE(sheet);
        const QImage image = QImage::fromData(*sheet);
        ASSERT_EQ(image.size(), c.sheet);
        // Pixel (2, 2) lies in the margin, so it shows the sheet's background.
        EXPECT_TRUE(near(image.pixelColor(2, 2), QColor::fromRgbF(0.08f, 0.10f, 0.14f)));
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            // For the fifth page i is 4: column 4 % 4 = 0 gives x = 10, and row 4 / 4 = 1 gives
            // top = 200.
            const int columns = std::min(c.count, 4);
            const int x = 250 * (i % columns) + 10;
            const int top = 190 * (i / columns) + 10;
            // This point is low enough in the cell to miss the label box.
            EXPECT_TRUE(near(image.pixelColor(x + 120, top + 120), colours[i], 40));
            // The dark label box in the top-left corner of the cell holds white text.
            EXPECT_LT(qGray(image.pixel(x + 8, top + 8)), 90);
            int white = 0;
            for (int yy = top + 8; yy < top + 26; ++yy)
                for (int xx = x + 10; xx < x + 56; ++xx)
                    white += qGray(image.pixel(xx, yy)) > 200;
            EXPECT_GT(white, 10);
        }
    }
    // The fifth page opens the second row on the left.
    const QImage five = QImage::fromData(*ImageWork::stitchPages(pages));
    EXPECT_TRUE(near(five.pixelColor(10 + 120, 200 + 120), Qt::magenta, 40));
}

TEST(ImageWorkPictures, StitchWithOneOrNoReadablePage)
{
    const QByteArray good = jpegOf(filled(80, 60, Qt::red));
    const QByteArray broken("not a picture");
    EXPECT_EQ(ImageWork::stitchPages({broken, good, broken}), std::optional<QByteArray>(broken));
    EXPECT_EQ(ImageWork::stitchPages({good}), std::optional<QByteArray>(good));
    EXPECT_EQ(ImageWork::stitchPages({broken, broken}), std::nullopt);
    EXPECT_EQ(ImageWork::stitchPages({}), std::nullopt);
}

TEST(ImageWorkPictures, LumaGridRowsFromTheTop)
{
    QImage image = filled(160, 160, Qt::black);
    QPainter(&image).fillRect(0, 80, 160, 80, Qt::white);
    const QByteArray grid = ImageWork::lumaGrid(image, 9, 8);
    // One byte per cell, 9 columns by 8 rows. The first byte is the black top left, the last the
    // white bottom right, so a grid built from the bottom up would fail.
    ASSERT_EQ(grid.size(), 72);
    EXPECT_EQ(uchar(grid[0]), 0);
    EXPECT_EQ(uchar(grid[71]), 255);
    EXPECT_EQ(ImageWork::lumaGrid(QImage(), 16, 16), QByteArray(256, '\0'));
    EXPECT_EQ(ImageWork::lumaGrid(image, 0, 16), QByteArray());
}

TEST(ImageWorkPictures, MeanLumaReadsStoredBytes)
{
    // The plain average of the three channels is 20; a luma weighted towards green would give
    // about 18.
    EXPECT_DOUBLE_EQ(ImageWork::meanLuma(filled(64, 48, QColor(10, 20, 30))), 20);
    EXPECT_DOUBLE_EQ(ImageWork::meanLuma(filled(3, 3, QColor(90, 90, 90))), 90);
    EXPECT_EQ(ImageWork::meanLuma(QImage()), 0);
}

TEST(ImageWorkPictures, CenterPatchScoreComparesTheMiddles)
{
    const QImage preview = filled(320, 240, QColor(60, 60, 60));
    QImage still = filled(1280, 960, QColor(60, 60, 60));
    EXPECT_DOUBLE_EQ(ImageWork::centerPatchScore(still, preview), 0);
    // The bright block is centred but covers only about 14% of the still. Averaging the whole
    // picture would give a difference near 14, not 100.
    QPainter(&still).fillRect(400, 300, 480, 360, QColor(160, 160, 160));
    EXPECT_NEAR(ImageWork::centerPatchScore(still, preview), 100, 1);
    // The largest finite double, so a still that cannot be compared never scores closer than a
    // real one.
    EXPECT_EQ(ImageWork::centerPatchScore(QImage(), preview), 1.7976931348623157e308);
}

TEST(ImageWorkPictures, LumaMoments)
{
    struct Case { const char *name; QImage image; double mean; double variance; };
    QImage halves = filled(160, 160, Qt::black);
    QPainter(&halves).fillRect(80, 0, 80, 160, Qt::white);
    // The uniform mean is (201 + 113 + 57) / 3. In the halves every pixel, 0 or 255, lies 127.5
    // from the mean, so the variance is 127.5 squared.
    const Case cases[] = {
        {"uniform: no variance, never a little below zero", filled(333, 77, QColor(201, 113, 57)), 123.666666, 0},
        {"black and white halves", halves, 127.5, 127.5 * 127.5},
        {"empty", QImage(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [mean, variance] = ImageWork::lumaMoments(c.image);
        EXPECT_NEAR(mean, c.mean, 1e-4);
        EXPECT_NEAR(variance, c.variance, 1e-6);
        EXPECT_GE(variance, 0);
    }
}

TEST(ImageWorkPictures, SamplePageHasTwoLinesOfTextWhereTheyBelong)
{
    const QImage page = ImageWork::samplePage();
    ASSERT_EQ(page.size(), QSize(1280, 720));
    EXPECT_TRUE(near(page.pixelColor(5, 5), QColor::fromRgbF(0.95f, 0.93f, 0.86f), 2));
    // Counts dark pixels on every second column, so the totals are about half of the real ink.
    auto inkRows = [&](int from, int to) {
        int dark = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < page.width(); x += 2)
                dark += qGray(page.pixel(x, y)) < 100;
        return dark;
    };
    // Baselines 540 and 380 above the bottom: 180 and 340 from the top.
    EXPECT_GT(inkRows(145, 190), 500);
    EXPECT_GT(inkRows(305, 350), 500);
    EXPECT_EQ(inkRows(0, 120), 0);
    EXPECT_EQ(inkRows(360, 720), 0);
}

TEST(ImageWorkPictures, QrCodeReadsBackWithZbar)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) << "zbar-tools is in the set-up list";
    TestEnvironment te;
    struct Case { const char *name; QString text; };
    const Case cases[] = {
        {"a link", QStringLiteral("http://192.168.1.23:39216/answer?id=42&t=a%2Fb")},
        {"Chinese text", QStringLiteral("家长扫码：书桌 · 第3题")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = ImageWork::qr(c.text);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->width(), code->height());
        EXPECT_EQ(code->width() % 8, 0);
        // The counter gives each case its own file, so no case can read back the code of another.
        const QString path = te.root() + QStringLiteral("/qr%1.png").arg(++n);
        ASSERT_TRUE(code->save(path));
        EXPECT_EQ(readQrCode(path), c.text);
    }
    EXPECT_EQ(ImageWork::qr(QString()), std::nullopt);
    EXPECT_EQ(ImageWork::qr(QString(5000, u'字')), std::nullopt); // beyond the largest code
}
