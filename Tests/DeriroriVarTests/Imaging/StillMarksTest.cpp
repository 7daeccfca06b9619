/*
 * Checks the brightness marks, from 0 for black to 255 for white, that StillMarks takes from a
 * picture, from JPEG bytes and from a picture's raw bytes. Pictures of one solid colour make the
 * expected mark equal to the fill value, and -1 stands for input that cannot be measured.
 */
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/StillMarks.h"

#include <gtest/gtest.h>

namespace {

QImage filledImage(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

} // namespace

TEST(StillMarks, MeasureBrightnessFromBlackToWhite)
{
    struct Case {
        const char *name;
        double preview;
        double jpeg;
        double expected;
    };
    const QImage white = filledImage({640, 480}, Qt::white);
    const QImage black = filledImage({640, 480}, Qt::black);
    const QImage grey = filledImage({640, 480}, QColor(100, 100, 100));
    const auto jpegOf = [](const QImage &image) { return ImageWork::jpeg(image, 0.9).value_or(QByteArray()); };
    const Case cases[] = {
        {"white", StillMarks::preview(white), StillMarks::jpeg(jpegOf(white)), 255},
        {"black", StillMarks::preview(black), StillMarks::jpeg(jpegOf(black)), 0},
        {"grey", StillMarks::preview(grey), StillMarks::jpeg(jpegOf(grey)), 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.preview, c.expected);
        // JPEG is lossy, so a flat grey of 100 may decode a level or two off; the uncompressed
        // picture above has to match exactly.
        EXPECT_NEAR(c.jpeg, c.expected, 2);
    }
    EXPECT_EQ(StillMarks::rawBytes(white), 255);
    // The mean of the three channels would be about 13, so 40 shows that the samples land on blue.
    EXPECT_EQ(StillMarks::rawBytes(filledImage({640, 480}, QColor(0, 0, 40))), 40) << "every sample is a blue byte";
}

TEST(StillMarks, GiveMinusOneWhenNothingCanBeMeasured)
{
    EXPECT_EQ(StillMarks::preview(QImage()), -1);
    EXPECT_EQ(StillMarks::jpeg(QByteArray()), -1);
    EXPECT_EQ(StillMarks::jpeg(QByteArray("not a picture at all")), -1);
    // Scan lines are padded to 4 bytes, so 2 x 2 grey pixels take 2 rows of 4.
    EXPECT_EQ(StillMarks::rawBytes(filledImage({2, 2}, Qt::white, QImage::Format_Grayscale8)), -1) << "8 bytes";
    EXPECT_EQ(StillMarks::rawBytes(QImage()), -1);
}
