/*
 * Runs the real text recogniser on drawn paper and checks the gate built on it at three depths.
 * The yes-or-no answer takes JPEG bytes, the single OCR pass takes a picture and a level, and the
 * page inspection also names the edges where text is cut off. Counts are checked as lower bounds,
 * since recognition may miss characters.
 */
#include "Imaging/ImageWork.h"
#include "Imaging/QuestionTextGate.h"
#include "Support/Printers.h"

#include "PaperPictures.h"

#include <gtest/gtest.h>

namespace {

QByteArray textJpeg(const QImage &image)
{
    // A failed encoding becomes an empty array, which the size check in the test then stops.
    return ImageWork::jpeg(image, 0.85).value_or(QByteArray());
}

}

TEST(TextGate, ChineseQuestionTextPassesBlankAndRuledCropsDoNot)
{
    struct Case { const char *name; QImage crop; bool expected; };
    const Case cases[] = {
        {"one line of a question", PaperPictures::questionCrop({PaperPictures::questions[1]}), true},
        {"two lines, a wide still cut down first", PaperPictures::questionCrop(PaperPictures::questions.mid(2, 2), 1800), true},
        {"the sample page", ImageWork::samplePage(), true},
        {"blank paper", PaperPictures::blank(960, 300), false},
        {"ruled paper", PaperPictures::ruledCrop(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = textJpeg(c.crop);
        // Without this bound a blank crop could give the expected false merely for being too
        // small, and the recogniser would not have been tested.
        ASSERT_GE(jpeg.size(), 2048) << "the crop must reach the recogniser";
        EXPECT_EQ(QuestionTextGate::hasQuestionText(jpeg), c.expected);
    }
}

TEST(TextGate, PassesReadAtTheStatedThresholds)
{
    const QImage crop = PaperPictures::questionCrop({PaperPictures::questions[0]});
    for (TextLevel level : {TextLevel::Fast, TextLevel::Accurate}) {
        SCOPED_TRACE(int(level));
        const auto read = QuestionTextGate::performOCR(crop, level);
        EXPECT_EQ(read.kind, QuestionTextGate::OCRRead::Kind::Read);
        EXPECT_GE(read.charCount, 15); // 21 letters and digits in the line
        EXPECT_GE(read.bestConfidence, 0.35);
        EXPECT_LE(read.bestConfidence, 1.0);
    }
    const auto blank = QuestionTextGate::performOCR(PaperPictures::blank(600, 200), TextLevel::Fast);
    // Finding nothing on blank paper is a valid outcome, so the kind may be anything but Failed
    // while the count is 0.
    EXPECT_NE(blank.kind, QuestionTextGate::OCRRead::Kind::Failed);
    EXPECT_EQ(blank.charCount, 0);
}

TEST(TextGate, PageInspectionFindsTextCutAtTheRightEdge)
{
    const auto whole = QuestionTextGate::multiShotInspect(PaperPictures::page());
    EXPECT_GE(whole.charCount, 60);
    EXPECT_EQ(whole.cutEdges, QStringList());

    // The lines run on past the picture's right edge.
    const QImage cut = PaperPictures::questionCrop(PaperPictures::questions.mid(0, 3), 520, 60);
    const auto inspected = QuestionTextGate::multiShotInspect(cut);
    EXPECT_GE(inspected.charCount, 10);
    // The list is compared whole, so a false report of another cut edge fails as well.
    EXPECT_EQ(inspected.cutEdges, QStringList{QStringLiteral("右边")});
}
