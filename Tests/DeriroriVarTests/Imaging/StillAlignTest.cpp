#include "Imaging/StillAlign.h"
#include "Support/Printers.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A still with a coloured band along its top edge and another along its bottom edge.
QImage banded(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 10), Qt::red);
    painter.fillRect(QRect(0, size.height() - size.height() / 10, size.width(), size.height() / 10), Qt::blue);
    return image;
}

} // namespace

TEST(StillAlign, TellsPortraitFromLandscape)
{
    struct Case {
        const char *name;
        QSize still;
        QSize preview;
        bool crosses;
    };
    const Case cases[] = {
        {"both landscape", {4032, 3024}, {1920, 1080}, false},
        {"portrait still", {3024, 4032}, {1920, 1080}, true},
        {"portrait preview", {4032, 3024}, {1080, 1920}, true},
        {"a square still counts as landscape", {3000, 3000}, {1920, 1080}, false},
        {"a square still for a portrait preview", {3000, 3000}, {1080, 1920}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StillAlign::crossesOrientation(c.still, c.preview), c.crosses);
    }
}

TEST(StillAlign, CutsALargerStillToThePreviewsMiddle)
{
    const QImage aligned = StillAlign::toPreview(banded({4032, 3024}), {1920, 1080}, {});
    ASSERT_EQ(aligned.size(), QSize(4032, 2268));
    // The 378-pixel bands above and below the cut are gone: the red band's lower rows remain.
    EXPECT_EQ(aligned.pixelColor(10, 0), QColor(Qt::white));
    EXPECT_EQ(aligned.pixelColor(10, 2267), QColor(Qt::white));

    EXPECT_EQ(StillAlign::toPreview(banded({1950, 1080}), {1920, 1080}, {}).size(), QSize(1950, 1080))
        << "aspects within 4 % are not cut";
    EXPECT_EQ(StillAlign::toPreview(banded({4032, 3024}), {}, {}).size(), QSize(4032, 3024))
        << "no preview size, no cut";
}

TEST(StillAlign, TurnsAPortraitStillAQuarterClockwiseWithoutAPreviewPicture)
{
    const QImage aligned = StillAlign::toPreview(banded({1080, 1920}), {1920, 1080}, {});
    ASSERT_EQ(aligned.size(), QSize(1920, 1080));
    // Clockwise, the top band becomes the right-hand edge.
    EXPECT_EQ(aligned.pixelColor(1919, 540), QColor(Qt::red));
    EXPECT_EQ(aligned.pixelColor(0, 540), QColor(Qt::blue));
}

TEST(StillAlign, TakesTheTurnWhoseCentreMatchesThePreview)
{
    // Turned, the still is 210 x 100 and its centre patch spans columns 68 to 140: a bright row
    // 68 of the still lands at column 68 when turned by 270 degrees and at 141 when turned by 90.
    QImage still(100, 210, QImage::Format_RGB32);
    still.fill(Qt::black);
    for (int x = 0; x < 100; ++x)
        still.setPixelColor(x, 68, Qt::white);
    const QImage quarter = StillAlign::oriented(still, 90, false, false);
    const QImage threeQuarters = StillAlign::oriented(still, 270, false, false);
    QImage grey(200, 100, QImage::Format_RGB32);
    grey.fill(QColor(40, 40, 40));
    QImage black(200, 100, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(StillAlign::matchOrientation(still, grey), threeQuarters);
    EXPECT_EQ(StillAlign::matchOrientation(still, black), quarter);
    EXPECT_EQ(StillAlign::matchOrientation(still, QImage()), quarter) << "no preview picture: a quarter turn";
}

TEST(StillAlign, ScalesToTheExactSize)
{
    EXPECT_EQ(StillAlign::scaled(banded({4032, 2268}), {2560, 1440}).size(), QSize(2560, 1440));
    const QImage same = banded({64, 48});
    EXPECT_EQ(StillAlign::scaled(same, {64, 48}).constBits(), same.constBits()) << "no copy when the size fits";
}
