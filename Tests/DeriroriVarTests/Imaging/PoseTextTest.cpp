#include "Capture/StillTurn.h"
#include "Imaging/ImageWork.h"
#include "Pose/CameraPoseDetector.h"
#include "Support/Printers.h"

#include "PaperPictures.h"

#include <QTransform>

#include <gtest/gtest.h>

// The camera-pose check on a page the camera sees turned: the recogniser's baselines give
// each line's reading angle, and the advice turns the picture back upright.
TEST(PoseText, PagesTurnedByQuarterTurnsGiveTheTurnBack)
{
    const QImage upright = PaperPictures::page();
    for (int turn : {0, 90, 180, 270}) {
        SCOPED_TRACE(turn);
        const QImage seen = upright.transformed(QTransform().rotate(turn));
        const QList<OCRTextBox> boxes = ImageWork::promotePoseBoxes(ImageWork::ocrTextBoxes(seen, true));
        ASSERT_GE(boxes.size(), 5);
        int along = 0;
        for (const OCRTextBox &box : boxes) {
            EXPECT_GE(box.angleDegrees, 0);
            EXPECT_LT(box.angleDegrees, 360);
            along += CameraPoseDetector::snapAngle(box.angleDegrees) == turn;
        }
        EXPECT_GE(along, 5);

        const CameraPoseAdvice advice = CameraPoseDetector::detect(boxes, std::nullopt, 0);
        EXPECT_EQ(advice.source, QStringLiteral("ocr"));
        EXPECT_EQ(advice.suggestedRotationDelta, turn);
        // The desk applies rotation - delta; that brings the page back as it was drawn.
        const int applied = CameraPoseDetector::snapRotation(0 - advice.suggestedRotationDelta);
        EXPECT_EQ(StillTurn::apply(seen, applied, false, false).convertToFormat(QImage::Format_RGB32), upright);
    }
}

TEST(PoseText, BoxesAreNormalisedWithTheirText)
{
    const QImage page = PaperPictures::page();
    const QList<OCRTextBox> boxes = ImageWork::ocrTextBoxes(page, false);
    ASSERT_FALSE(boxes.isEmpty());
    bool foundArea = false;
    for (const OCRTextBox &box : boxes) {
        EXPECT_GT(box.width, 0);
        EXPECT_LE(box.width, 1);
        EXPECT_GT(box.centerY, 0);
        EXPECT_LT(box.centerY, 1);
        ASSERT_TRUE(box.text);
        EXPECT_FALSE(box.text->endsWith(u'\n'));
        foundArea = foundArea || box.text->contains(QStringLiteral("面积"));
    }
    EXPECT_TRUE(foundArea);
    EXPECT_EQ(ImageWork::ocrTextBoxes(QImage(), true), QList<OCRTextBox>());
}
