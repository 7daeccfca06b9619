/*
 * Follows a still through turning, fitting to the preview's shape, cutting to the box and JPEG
 * encoding. The tests paint a plain or marked picture, encode it with cropJpeg, pass it to
 * QuestionStillCrop and read the result back with decoded. Sizes show the cut and the scale, and
 * the place of a red patch shows the turn. Refused input must give no JPEG at all.
 */
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/QuestionStillCrop.h"
#include "Support/Printers.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage filledPicture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray cropJpeg(const QImage &image)
{
    return ImageWork::jpeg(image, 0.95).value_or(QByteArray());
}

// A missing JPEG and one that cannot be decoded both come back as a null image, so a size check
// fails on either.
QImage decoded(const std::optional<QByteArray> &jpeg)
{
    if (!jpeg)
        return {};
    QBuffer buffer;
    buffer.setData(*jpeg);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

// A grey still with one red square: where the red lands in the crop tells how it was turned.
QImage marked(QSize size, QRect red)
{
    QImage image = filledPicture(size, QColor(128, 128, 128));
    // The temporary painter ends with this statement, before the image is returned.
    QPainter(&image).fillRect(red, Qt::red);
    return image;
}

// The wide limits leave room for JPEG colour loss, while the grey of 128 still fails all three.
bool reddish(QColor c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

} // namespace

TEST(QuestionStillCrop, WithoutABoxOrTurnTheWholeStillGoesDownscaled)
{
    // The long edge is brought to 1600: 4032 / 2.52 = 1600 and 3024 / 2.52 = 1200.
    const QImage crop = decoded(QuestionStillCrop::fromStill(cropJpeg(filledPicture({4032, 3024}, Qt::white)), false, {}));
    EXPECT_EQ(crop.size(), QSize(1600, 1200));
}

TEST(QuestionStillCrop, TurnsTheStillAsThePreviewIsTurnedBeforeTheBoxIsCut)
{
    // Red in the still's top-left corner; turned 180 degrees it is the bottom right, which
    // the box covers.
    StillTaken taken;
    taken.rotation = 180;
    taken.box = QRectF(0.7, 0.7, 0.25, 0.25);
    taken.preview = QSize(1600, 1200);
    // After the turn the red covers x 1400 to 1600 and y 1050 to 1200. The box ends at (1520,
    // 1140), so its bottom right corner lies in the red.
    const QImage crop = decoded(QuestionStillCrop::fromStill(cropJpeg(marked({1600, 1200}, {0, 0, 200, 150})), false, taken));
    ASSERT_FALSE(crop.isNull());
    EXPECT_TRUE(reddish(crop.pixelColor(crop.width() - 20, crop.height() - 20)));

    // The same box on the unturned still sees only grey, so the red above can only come from the
    // turn.
    taken.rotation = 0;
    const QImage unturned = decoded(QuestionStillCrop::fromStill(cropJpeg(marked({1600, 1200}, {0, 0, 200, 150})), false, taken));
    EXPECT_FALSE(reddish(unturned.pixelColor(unturned.width() - 20, unturned.height() - 20)));
}

TEST(QuestionStillCrop, APortraitStillIsTurnedToALandscapePreviewAndCutToIt)
{
    StillTaken taken;
    taken.box = QRectF(0, 0, 1, 1);
    taken.preview = QSize(1920, 1080);
    // 3024 x 4032 turned a quarter clockwise: 4032 x 3024, cut to 16:9 = 4032 x 2268, at most 1600 long.
    const QImage crop = decoded(QuestionStillCrop::fromStill(cropJpeg(marked({3024, 4032}, {500, 1500, 500, 1000})), false, taken));
    // With the 756 surplus rows cut equally from top and bottom, the red lands at about x 608 to
    // 1005, y 48 to 247.
    EXPECT_EQ(crop.size(), QSize(1600, 900));
    // Clockwise, the still's left part lies along the top of the crop.
    EXPECT_TRUE(reddish(crop.pixelColor(900, 150)));
    // A quarter turn the other way would put the red at about y 653 to 852 and cover this point
    // instead, so the two probes tell the directions apart.
    EXPECT_FALSE(reddish(crop.pixelColor(900, 750)));
}

TEST(QuestionStillCrop, RefusesWhatCannotBeUsed)
{
    StillTaken taken;
    taken.box = QRectF(0.2, 0.2, 0.3, 0.3);
    taken.preview = QSize(1920, 1080);
    const QByteArray good = cropJpeg(filledPicture({1920, 1080}, Qt::white));
    struct Case {
        const char *name;
        QByteArray bytes;
        bool fallback;
    };
    const Case cases[] = {
        {"a stand-in", good, true},
        {"empty", QByteArray(), false},
        {"one byte of a JPEG start", QByteArray::fromHex("ff"), false},
        {"a JPEG start and garbage", QByteArray::fromHex("ffd8ffe1") + QByteArray(64, '\x55'), false},
        {"nearly black", cropJpeg(filledPicture({1920, 1080}, QColor(7, 7, 7))), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionStillCrop::fromStill(c.bytes, c.fallback, taken), std::nullopt);
    }
    // The same bytes pass once the fallback flag is off, so the flag alone refused them in the
    // first row.
    EXPECT_TRUE(QuestionStillCrop::fromStill(good, false, taken).has_value());
}

TEST(QuestionStillCrop, APictureInHandIsAlignedAndCutWithAFivePercentMargin)
{
    const QImage page = filledPicture({1280, 720}, Qt::white);
    const auto out = QuestionStillCrop::prepared(page, QRectF(0.25, 0.25, 0.5, 0.5), {1280, 720}, page);
    EXPECT_TRUE(out.wasAligned);
    EXPECT_EQ(out.aligned.size(), QSize(1280, 720));
    // 0.5 grown by 0.025 on each side: 0.55 of each side.
    EXPECT_EQ(decoded(out.jpeg).size(), QSize(704, 396));

    // Without a box, a preview size or a preview picture there is nothing to align to or cut, and
    // the whole picture is encoded.
    const auto unknown = QuestionStillCrop::prepared(page, std::nullopt, {}, {});
    EXPECT_FALSE(unknown.wasAligned);
    EXPECT_EQ(decoded(unknown.jpeg).size(), QSize(1280, 720));

    EXPECT_EQ(QuestionStillCrop::prepared(filledPicture({1280, 720}, Qt::black), std::nullopt, {}, {}).jpeg, std::nullopt);
}
