/*
 * Covers what happens to a still between its arrival as bytes and its use: decoding, turning,
 * scaling, the choice of bytes that may go to the model, and two decisions beside it, which camera
 * to open and how wide a strip of the board to take. The tests are independent and mostly tables
 * of inputs with expected results. Turning is checked twice, first by eye with four coloured
 * pixels written as letters, then pixel by pixel over many shapes. Much of the rest deals with
 * edges: zero, negative, not finite, empty or cut-off input.
 */
#include "Capture/ListeningShotSpan.h"
#include "Capture/QuestionStill.h"
#include "Capture/SavedUSBCamera.h"
#include "Capture/StillBitmap.h"
#include "Capture/StillScale.h"
#include "Capture/StillTurn.h"
#include "Support/EncodedImage.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <QBuffer>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Four pixels: red, green in the top row, blue, white below.
QImage quad()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    return image;
}

// The picture as letters, row by row: R G / B W.
QString letters(const QImage &image)
{
    QString text;
    for (int y = 0; y < image.height(); ++y) {
        if (y)
            text += u'/';
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // White has to be tested first, since it also passes the test for red. The threshold
            // of 128 only separates full channels from empty ones.
            text += qRed(p) > 128 && qGreen(p) > 128 ? u'W' : qRed(p) > 128 ? u'R' : qGreen(p) > 128 ? u'G' : qBlue(p) > 128 ? u'B' : u'?';
        }
    }
    return text;
}


}

TEST(StillTurn, TurnsAndMirrors)
{
    struct Case { const char *name; int rotation; bool flipV, flipH; const char *expected; };
    // Read the source as RG/BW. A clockwise quarter takes the left column, read upwards, as the
    // new top row, which gives BR. A rotation that is no whole quarter goes down to the next one,
    // so 135 acts as 90.
    const Case cases[] = {
        {"quarter turn clockwise", 90, false, false, "BR/WG"},
        {"half turn", 180, false, false, "WB/GR"},
        {"three quarters", 270, false, false, "GW/RB"},
        {"negative degrees wrap", -90, false, false, "GW/RB"},
        {"degrees round down to quarters", 135, false, false, "BR/WG"},
        {"mirror left to right", 0, false, true, "GR/WB"},
        {"mirror top to bottom", 0, true, false, "BW/RG"},
        // Mirrored first, then turned.
        {"mirror then quarter turn", 90, false, true, "WG/BR"},
        {"both mirrors then quarter turn", 90, true, true, "GW/RB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the two steps shows in the case of mirror then quarter turn: mirroring
        // gives GR/WB and turning that gives WG/BR, while turning first would end in RB/GW.
        const QImage out = StillTurn::apply(quad(), c.rotation, c.flipV, c.flipH);
        EXPECT_EQ(letters(out), c.expected);
    }
}

// Each pixel holds its own position, so every source pixel can be followed to where it lands:
// mirrored first, then (x, y) -> (h - 1 - y, x) for each clockwise quarter.
TEST(StillTurn, OddSizesArePixelPermutations)
{
    // Squares would hide a mix-up of width and height, and single rows or columns expose indexes
    // that are off by one.
    const QSize sizes[] = {{5, 3}, {3, 5}, {7, 7}, {1, 4}, {4, 1}, {1, 1}, {6, 4}};
    for (const QSize size : sizes) {
        QImage source(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                source.setPixel(x, y, qRgb(x * 20, y * 20, 200));
        for (int quarters = 0; quarters < 4; ++quarters) {
            for (const bool flipV : {false, true}) {
                for (const bool flipH : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " quarters " << quarters
                                                    << " flipV " << flipV << " flipH " << flipH);
                    const QImage out = StillTurn::apply(source, 90 * quarters, flipV, flipH);
                    // The size is asserted before the pixels are compared, because with swapped
                    // sides the computed positions would lie outside the picture.
                    ASSERT_EQ(out.size(), quarters % 2 ? size.transposed() : size);
                    // Wrong pixels are counted and reported once per combination, which avoids a
                    // flood of messages for a single mistake.
                    int wrong = 0;
                    for (int y = 0; y < size.height(); ++y) {
                        for (int x = 0; x < size.width(); ++x) {
                            int u = flipH ? size.width() - 1 - x : x;
                            int v = flipV ? size.height() - 1 - y : y;
                            int h = size.height();
                            for (int q = 0; q < quarters; ++q) {
                                // In a 5 x 3 picture the corner (0, 0) goes to (2, 0) after one
                                // quarter, the top right of the 3 x 5 result. The next quarter
                                // must use that result's height, 5, and gives (4, 2).
                                const int turned = h - 1 - v;
                                v = u;
                                u = turned;
                                // Width and height swap with each quarter, so h has to alternate
                                // between them; keeping the original height would be wrong from
                                // the second quarter on for pictures that are not square.
                                h = q % 2 ? size.height() : size.width();
                            }
                            if (out.pixel(u, v) != source.pixel(x, y))
                                ++wrong;
                        }
                    }
                    EXPECT_EQ(wrong, 0);
                }
            }
        }
    }
}

TEST(StillTurn, SizesAndUntouchedPictures)
{
    // The pixels are never filled in, as only sizes and identity are compared here.
    const QImage wide(64, 48, QImage::Format_RGB32);
    EXPECT_EQ(StillTurn::apply(wide, 90, false, false).size(), QSize(48, 64));
    EXPECT_EQ(StillTurn::apply(wide, 180, true, false).size(), QSize(64, 48));
    // A full circle is no turn at all. An equal cache key means that the same pixel data is
    // shared, so no copy was made.
    const QImage same = StillTurn::apply(wide, 360, false, false);
    EXPECT_EQ(same.cacheKey(), wide.cacheKey()) << "nothing to do returns the picture itself";
    EXPECT_TRUE(StillTurn::apply(QImage(), 90, false, false).isNull());
}

TEST(StillScale, PixelSize)
{
    struct Case { int w, h, cap; QSize expected; };
    // The cap applies to the longer side and the other follows in proportion: 3024 * 2560 / 4032 =
    // 1920. A cap of 0 means no limit, a side of 0 empties both, and 5000 x 1 keeps a height of 1
    // because 0.512 rounds up.
    const Case cases[] = {
        {4032, 3024, 2560, {2560, 1920}},
        {4032, 3024, 0, {4032, 3024}},
        {3024, 4032, 2560, {1920, 2560}},
        {2560, 100, 2560, {2560, 100}},
        {5000, 1, 2560, {2560, 1}},
        {0, 3024, 2560, {0, 0}},
        {3, 2, 2, {2, 1}}, // 1.333 -> 1
        {4, 3, 2, {2, 2}}, // 1.5 rounds away from zero
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " cap " << c.cap);
        EXPECT_EQ(StillScale::pixelSize(c.w, c.h, c.cap), c.expected);
    }
}

TEST(StillBitmap, DecodesTheFormatsThePhoneSends)
{
    const QImage picture = quad().scaled(32, 32);
    for (const char *format : {"JPEG", "PNG", "WEBP"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encoded(picture, format);
        // Writers come from image plugins, so a missing one is reported as such and not as a
        // decoding error.
        ASSERT_FALSE(bytes.isEmpty()) << "no writer for the format";
        const auto decoded = StillBitmap::decode(bytes);
        ASSERT_TRUE(decoded);
        // Only the size is compared, because JPEG does not keep pixel values exactly.
        EXPECT_EQ(decoded->size(), QSize(32, 32));
    }
    EXPECT_FALSE(StillBitmap::decode({}));
    EXPECT_FALSE(StillBitmap::decode("not a picture at all"));
    // Forty bytes still begin like a JPEG but hold no picture, so a good start alone must not
    // count as decoded.
    EXPECT_FALSE(StillBitmap::decode(encoded(picture, "JPEG").left(40)));
}

TEST(QuestionStill, Sizes)
{
    struct Case { int w, h, maxEdge; QSize expected; };
    // Scaled sides do not fall below 2: 3000 x 1 would give a height of 0.53 and gets 2, and a
    // limit of 0 ends at 2 x 2. Negative sides become 0, and what already fits is not scaled, so
    // -3 x 40 gives 0 x 40.
    const Case cases[] = {
        {3000, 1, 1600, {1600, 2}},
        {4000, 3000, 1600, {1600, 1200}},
        {1600, 900, 1600, {1600, 900}},
        {0, -5, 1600, {0, 0}},
        {-3, 40, 1600, {0, 40}},
        {100, 50, 0, {2, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxEdge);
        EXPECT_EQ(QuestionStill::scaledDimensions(c.w, c.h, c.maxEdge), c.expected);
    }
}

TEST(QuestionStill, BytesAndNotes)
{
    // Four bytes are enough here because the check looks only at how the data begins; it does not
    // decode. A single byte is too short to tell and is refused without reading past the end.
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe0");
    EXPECT_TRUE(QuestionStill::isJPEG(jpeg));
    EXPECT_FALSE(QuestionStill::isJPEG(QByteArray::fromHex("ff")));
    EXPECT_FALSE(QuestionStill::isJPEG(QByteArray::fromHex("89504e47")));
    // The bytes come back unchanged or not at all. They have to be present, begin as JPEG and not
    // be marked by the second flag; failing one of these gives no value.
    EXPECT_EQ(QuestionStill::modelBytes(jpeg, false), jpeg);
    EXPECT_EQ(QuestionStill::modelBytes(jpeg, true), std::nullopt) << "a stand-in preview never goes to the model";
    EXPECT_EQ(QuestionStill::modelBytes(QByteArray("png"), false), std::nullopt);
    EXPECT_EQ(QuestionStill::modelBytes(std::nullopt, false), std::nullopt);

    EXPECT_EQ(QuestionStill::failureNote(true, true), "静帧没有回来，没有用预览顶上");
    EXPECT_EQ(QuestionStill::failureNote(false, true), "静帧不合格，没有用预览顶上");
    EXPECT_EQ(QuestionStill::failureNote(false, false), "静帧没有取到，这一题没有发出去");
    EXPECT_EQ(QuestionStill::previewFailNote, "预览失败，画面没有出来。请检查手机摄像头。");

    // The failing range includes 0 and ends just below 8. A negative value or NaN is no
    // measurement and must not raise the alarm.
    EXPECT_TRUE(QuestionStill::previewFailed(0));
    EXPECT_TRUE(QuestionStill::previewFailed(7.9));
    EXPECT_FALSE(QuestionStill::previewFailed(8));
    EXPECT_FALSE(QuestionStill::previewFailed(-1));
    EXPECT_FALSE(QuestionStill::previewFailed(notANumber));

    // With the first flag off the context is attached. With it on, either the second or the fourth
    // flag is enough to allow it, and the third alone is not.
    EXPECT_TRUE(QuestionStill::shouldAttachTextContext(false, false, false, false));
    EXPECT_FALSE(QuestionStill::shouldAttachTextContext(true, false, true, false));
    EXPECT_TRUE(QuestionStill::shouldAttachTextContext(true, false, true, true));
    EXPECT_TRUE(QuestionStill::shouldAttachTextContext(true, true, false, false));
}

TEST(SavedUSBCamera, Decision)
{
    const QList<USBCameraFace> present = {{"0x1400000", "Desk Cam"}, {"0x2400000", "其他摄像头"}};
    struct Case { const char *name; std::optional<QString> running; QString saved; USBCameraDecision expected; };
    // The saved text is trimmed, must start with "cam:" and must then match the ID of a camera
    // that is present; a name does not count. A match that is already running is kept, so it is
    // not reopened. Otherwise the answer is the phone, even while another camera is running.
    const Case cases[] = {
        {"saved camera plugged in", std::nullopt, "cam:0x2400000", USBCameraDecision::open("0x2400000")},
        {"trimmed", std::nullopt, " cam:0x1400000\n", USBCameraDecision::open("0x1400000")},
        {"already running", QString("0x1400000"), "cam:0x1400000", USBCameraDecision::keep()},
        {"another one running", QString("0x2400000"), "cam:0x1400000", USBCameraDecision::open("0x1400000")},
        {"nothing after the prefix", std::nullopt, "cam:", USBCameraDecision::phone()},
        {"camera unplugged", QString("0x1400000"), "cam:0x9900000", USBCameraDecision::phone()},
        {"phone setting", std::nullopt, "phone", USBCameraDecision::phone()},
        {"name is not an ID", std::nullopt, "cam:Desk Cam", USBCameraDecision::phone()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SavedUSBCamera::decision(c.running, c.saved, present) == c.expected);
    }
    // The same lookup without the running camera: an ID that is well formed but not among those
    // present gives no value.
    EXPECT_EQ(SavedUSBCamera::uniqueID("cam:0x2400000", present), "0x2400000");
    EXPECT_EQ(SavedUSBCamera::uniqueID("cam:0x2400000", {}), std::nullopt);
}

TEST(ListeningShotSpan, Width)
{
    struct Case { const char *name; double board; bool open; double offsetX, drawer, margin; double expected; };
    // An open chat narrows the span, and the offset widens it again one for one: 795 + 100 = 895.
    // An offset of 900 would give 1695 and is held at 1199, one less than the board. The result
    // never falls below 1 in these cases, and an infinite offset counts as 0.
    const Case cases[] = {
        {"chat closed", 1200, false, 0, 400, 20, 1200},
        {"chat closed, negative board", -5, false, 0, 400, 20, 1},
        {"chat open", 1200, true, 0, 400, 20, 795},
        {"offset moves the drawer", 1200, true, 100, 400, 20, 895},
        {"limited to the board", 1200, true, 900, 400, 20, 1199},
        {"offset not finite", 1200, true, infinity, 400, 20, 795},
        {"drawer wider than the board", 300, true, 0, 400, 20, 1},
        {"board not a number counts as 0", notANumber, true, 0, 0, 0, 1},
        {"drawer not a number", 1200, true, 0, notANumber, 20, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ListeningShotSpan::width(c.board, c.open, c.offsetX, c.drawer, c.margin), c.expected);
    }
}
