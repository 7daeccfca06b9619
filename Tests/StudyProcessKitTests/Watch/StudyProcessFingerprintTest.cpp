#include "Watch/StudyProcessFingerprint.h"
#include "Support/Printers.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr quint64 allBits = ~quint64(0);

// A horizontal gray ramp: dark at the left, bright at the right (or mirrored).
QImage ramp(int width, int height, bool mirrored = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = (x * 255) / std::max(width - 1, 1);
            const int g = mirrored ? 255 - v : v;
            image.setPixel(x, y, qRgb(g, g, g));
        }
    }
    return image;
}

}

TEST(StudyProcessFingerprint, PicturesGiveTheirBits)
{
    QImage flat(120, 90, QImage::Format_RGB32);
    flat.fill(qRgb(40, 200, 90));
    struct Case {
        const char *name;
        QImage image;
        quint64 expected;
    };
    const Case cases[] = {
        {"ramp rising to the right sets every bit", ramp(90, 80), allBits},
        {"mirrored ramp sets none", ramp(90, 80, true), 0},
        {"one flat colour", flat, 0},
        {"no picture", QImage(), 0},
        {"zero by zero", QImage(0, 0, QImage::Format_RGB32), 0},
        {"one by zero", QImage(1, 0, QImage::Format_RGB32), 0},
        // Other pixel formats are drawn into the same B, G, R order first.
        {"indexed ramp", ramp(90, 80).convertToFormat(QImage::Format_Indexed8), allBits},
        {"ramp with alpha", ramp(90, 80).convertToFormat(QImage::Format_ARGB32), allBits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyProcessFingerprint::dhash64(c.image), c.expected);
    }
}

TEST(StudyProcessFingerprint, ColourChannelsAreWeightedAsGray)
{
    // Blue weighs least: pure blue (29) is darker than pure red (76), which is darker than
    // green (150). Three bands left to right, so every row has rising steps only.
    QImage bands(90, 80, QImage::Format_RGB32);
    for (int x = 0; x < 90; ++x) {
        const QRgb c = x < 30 ? qRgb(0, 0, 255) : x < 60 ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
        for (int y = 0; y < 80; ++y)
            bands.setPixel(x, y, c);
    }
    // Cells 0-2 blue, 3-5 red, 6-8 green: rises between cells 2|3 and 5|6, i.e. bits at columns
    // 2 and 5 of each row (0b00100100).
    quint64 row = 0b00100100;
    quint64 expected = 0;
    for (int r = 0; r < 8; ++r)
        expected = (expected << 8) | row;
    EXPECT_EQ(StudyProcessFingerprint::dhash64(bands), expected);
}

TEST(StudyProcessFingerprint, BuffersAndNarrowPictures)
{
    QByteArray bgr;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 90; ++x)
            bgr += QByteArray(3, char(x * 2));
    EXPECT_EQ(StudyProcessFingerprint::dhash64BGR(90, 80, bgr), allBits);
    EXPECT_EQ(StudyProcessFingerprint::dhash64BGR(90, 80, bgr.chopped(1)), 0u) << "one byte short";
    EXPECT_EQ(StudyProcessFingerprint::dhash64BGR(0, 80, bgr), 0u);

    // Five columns 0..4: the nine cells of a row take columns 0, 0, 1, 1, 2, 2, 3, 3, 4, so
    // every other neighbour pair rises: 01010101 in each row.
    QVector<float> gray;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            gray << float(x);
    EXPECT_EQ(StudyProcessFingerprint::dhash64Gray(5, 3, gray), quint64(0x5555555555555555));
    EXPECT_EQ(StudyProcessFingerprint::dhash64Gray(5, 3, gray.mid(1)), 0u) << "one value short";
}

TEST(StudyProcessFingerprint, SmallChangesMoveFewBits)
{
    // Equal pictures give equal fingerprints; a small mark on a page moves only a few bits,
    // well inside the "same view" distance.
    QImage page = ramp(320, 240);
    QImage marked = page;
    {
        QPainter p(&marked);
        p.fillRect(QRect(150, 100, 6, 6), Qt::black);
    }
    const quint64 a = StudyProcessFingerprint::dhash64(page);
    EXPECT_EQ(StudyProcessFingerprint::dhash64(page.copy()), a);
    EXPECT_LE(StudyProcessFingerprint::hamming(a, StudyProcessFingerprint::dhash64(marked)),
              StudyProcessFingerprint::vsLastViewMax);
}

TEST(StudyProcessFingerprint, DistanceKeysAndEdges)
{
    EXPECT_EQ(StudyProcessFingerprint::hamming(0xF0F0, 0xF0F0), 0);
    EXPECT_EQ(StudyProcessFingerprint::hamming(0, allBits), 64);
    EXPECT_EQ(StudyProcessFingerprint::hamming(0b1011, 0b0001), 2);
    EXPECT_EQ(StudyProcessFingerprint::hashKey(2748), QStringLiteral("0000000000000abc"));
    EXPECT_EQ(StudyProcessFingerprint::hashKey(1), QStringLiteral("0000000000000001"));
    EXPECT_EQ(StudyProcessFingerprint::hashKey(allBits), QStringLiteral("ffffffffffffffff"));
    EXPECT_EQ(StudyProcessFingerprint::edges(100, 8), (QVector<int>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_EQ(StudyProcessFingerprint::edges(5, 9), (QVector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 5}));
}
