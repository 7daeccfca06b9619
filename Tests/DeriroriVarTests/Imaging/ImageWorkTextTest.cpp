/*
 * Checks how promotePoseBoxes lifts weak text boxes to confidence 0.5 when a strong box with text
 * has a similar angle. Each case gives the boxes and the confidences expected in the same order;
 * angles must come back unchanged.
 */
#include "Imaging/ImageWorkText.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// Every box has the same place and size, so only angle, confidence and text can decide the result.
OCRTextBox box(double angle, double confidence, std::optional<QString> text = QStringLiteral("题目"))
{
    OCRTextBox b;
    b.centerX = 0.5;
    b.centerY = 0.5;
    b.width = 0.3;
    b.height = 0.05;
    b.angleDegrees = angle;
    b.confidence = confidence;
    b.text = text;
    return b;
}

}

TEST(PromotePoseBoxes, WeakBoxesNearAStrongAngleRise)
{
    struct Case { const char *name; QList<OCRTextBox> in; QList<double> confidences; };
    // Angles wrap at 360, so 350 and 5 are 15 apart. In the last case 270 rises through 265,
    // although the first strong box is 90 away.
    const Case cases[] = {
        {"350 degrees lies 15 from 5", {box(5, 0.9), box(350, 0.2)}, {0.9, 0.5}},
        {"an empty text stays", {box(5, 0.9), box(5, 0.2, QString())}, {0.9, 0.2}},
        {"no text at all stays", {box(5, 0.9), box(5, 0.2, std::nullopt)}, {0.9, 0.2}},
        {"too far: 40 degrees", {box(0, 0.9), box(40, 0.1)}, {0.9, 0.1}},
        {"0.35 is not weak", {box(0, 0.9), box(3, 0.35)}, {0.9, 0.35}},
        {"no strong box: unchanged", {box(0, 0.49), box(0, 0.1)}, {0.49, 0.1}},
        {"a strong box needs text", {box(90, 0.9, QString()), box(90, 0.1)}, {0.9, 0.1}},
        {"any strong box will do, order kept", {box(270, 0.2), box(0, 0.6), box(265, 0.8)}, {0.5, 0.6, 0.8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<OCRTextBox> out = ImageWork::promotePoseBoxes(c.in);
        ASSERT_EQ(out.size(), c.in.size());
        for (qsizetype i = 0; i < out.size(); ++i) {
            EXPECT_DOUBLE_EQ(out[i].confidence, c.confidences[i]);
            EXPECT_EQ(out[i].angleDegrees, c.in[i].angleDegrees);
        }
    }
}
