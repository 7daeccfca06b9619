/*
 * Covers the rules around straightening the picture: which spoken sentences ask for it, when a
 * turn may happen by itself, when a hint is added, and which text boxes agree on one direction.
 * Sentences are reduced to bare words and searched for known phrases, with the kinds of phrase
 * tried in a fixed order. The box tests build lists from angles alone and check both the vote and
 * the boxes handed back.
 */
#include "Pose/CameraPoseDetector.h"
#include "Pose/OCRTextBox.h"
#include "Pose/OrientRules.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using Action = OrientRules::SpokenAction;

TEST(OrientRules, SpokenActions)
{
    struct Case { const char *name; QString text; std::optional<Action> action; };
    // Blanks, line breaks and punctuation are ignored, and a phrase may stand anywhere in the
    // sentence. Unlock is matched before lock and lock before straighten, because a phrase can
    // contain one of the next kind: "取消方向锁定" would otherwise lock, and "别再自动摆正" would straighten.
    const Case cases[] = {
        {"straighten with a full stop", QStringLiteral("请把画面摆正。"), Action::Straighten},
        {"lock with a blank and a full-width mark", QStringLiteral("锁定 方向！"), Action::Lock},
        {"unlock", QStringLiteral("恢复自动转"), Action::Unlock},
        {"unlock phrase holding a lock phrase", QStringLiteral("取消方向锁定"), Action::Unlock},
        {"plain unlock", QStringLiteral("解除锁定"), Action::Unlock},
        {"lock phrase holding a straighten phrase", QStringLiteral("别再自动摆正"), Action::Lock},
        {"line breaks and ideographic space", QStringLiteral("画面\n是\u3000倒的"), Action::Straighten},
        {"punctuation between the words", QStringLiteral("画面…歪了吧？"), Action::Straighten},
        {"English", QStringLiteral("Please straighten the picture"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"a question", QStringLiteral("这道题怎么做"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrientRules::spokenAction(c.text), c.action);
        // The shortcut must follow the same order, so a lock sentence that contains a straighten
        // phrase gives false. An absent action compares unequal and gives false too.
        EXPECT_EQ(OrientRules::isSpokenStraighten(c.text), c.action == Action::Straighten);
    }
    // The list sizes are fixed here, so adding or removing a phrase also means changing these
    // numbers.
    EXPECT_EQ(OrientRules::spokenPhrases().size(), 25);
    EXPECT_EQ(OrientRules::lockPhrases().size(), 11);
    EXPECT_EQ(OrientRules::unlockPhrases().size(), 8);
}

TEST(OrientRules, TurnConfirmationAndHint)
{
    const QString hands = QStringLiteral("hands");
    const QString ocr = QStringLiteral("ocr");
    // With the first argument true, a real turn suggested by the hands is the one refused; a turn
    // of 0, text as the source or a false first argument lets it through.
    EXPECT_FALSE(OrientRules::mayAutoTurn(true, hands, 90));
    EXPECT_TRUE(OrientRules::mayAutoTurn(true, hands, 0));
    EXPECT_TRUE(OrientRules::mayAutoTurn(true, ocr, 90));
    EXPECT_TRUE(OrientRules::mayAutoTurn(false, hands, 90));

    // The limit of 15 is inclusive, and a larger number does not help when the source is the
    // hands.
    EXPECT_TRUE(OrientRules::confirmsText(ocr, 15));
    EXPECT_FALSE(OrientRules::confirmsText(ocr, 14));
    EXPECT_FALSE(OrientRules::confirmsText(hands, 100));

    const QString x = QStringLiteral("x");
    // The hint is appended just for the pair false, true; in the other two calls the text comes
    // back unchanged.
    EXPECT_EQ(OrientRules::withHint(x, false, true), QStringLiteral("x画面不正？在「设置 → 画面」点「一键自动摆正」，或说「把画面摆正」。"));
    EXPECT_EQ(OrientRules::withHint(x, true, true), x);
    EXPECT_EQ(OrientRules::withHint(x, false, false), x);
}

namespace {

// The default confidence of 0.5 is enough to be kept but lies below 0.85, so raising it shows in
// the result.
OCRTextBox box(double angle, double confidence = 0.5, const std::optional<QString> &text = QStringLiteral("解方程"))
{
    return {0.5, 0.5, 0.2, 0.02, angle, confidence, text};
}

QList<OCRTextBox> boxesAt(std::initializer_list<double> angles)
{
    QList<OCRTextBox> boxes;
    for (double a : angles)
        boxes.append(box(a));
    return boxes;
}

}

TEST(OrientRules, AgreeingBoxes)
{
    struct Case { const char *name; QList<OCRTextBox> boxes; int agreeing = 0; };
    // An agreeing count of 0 stands for no result. Five boxes are too few even when all agree. Six
    // of eight is 75% and fails, six of seven is 85.7% and passes. Angles wrap first, so -95
    // counts as 265 and 630 as 270, and 355 is 5 degrees from upright.
    const Case cases[] = {
        {"five good boxes", boxesAt({0, 0, 0, 0, 0})},
        {"355 and 359 join the upright group", boxesAt({0, 5, 355, 359, 10, 15}), 6},
        {"six of eight is 75%", boxesAt({90, 92, 88, 95, 85, 90, 0, 2})},
        {"six of seven is 85.7%", boxesAt({90, 92, 88, 95, 85, 90, 45}), 6},
        {"negative angles wrap", boxesAt({-90, 270, 275, -95, 265, 630}), 6},
        {"NaN joins no group but counts", boxesAt({0, 0, 0, 0, 0, 0, std::nan("")}), 6},
        {"NaN pushes the share below 80%", boxesAt({0, 0, 0, 0, 0, 0, std::nan(""), std::nan("")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto agreeing = CameraPoseDetector::agreeingBoxes(c.boxes);
        ASSERT_EQ(agreeing.has_value(), c.agreeing > 0);
        if (!agreeing)
            continue;
        EXPECT_EQ(agreeing->size(), c.agreeing);
        for (const OCRTextBox &b : *agreeing)
            EXPECT_DOUBLE_EQ(b.confidence, 0.85);
    }

    // Boxes without text, with low confidence or too thin are not kept at all.
    QList<OCRTextBox> six = boxesAt({0, 0, 0, 0, 0});
    six.append(box(0, 0.5, QString()));
    EXPECT_FALSE(CameraPoseDetector::agreeingBoxes(six));
    // The last box is replaced, not added, so the list holds five good boxes and one with a single
    // defect each time.
    six.last() = box(0, 0.29);
    EXPECT_FALSE(CameraPoseDetector::agreeingBoxes(six));
    six.last() = box(0, 0.5, std::nullopt);
    EXPECT_FALSE(CameraPoseDetector::agreeingBoxes(six));

    // Order kept; a confidence above 0.85 stays.
    QList<OCRTextBox> ordered = boxesAt({1, 2, 3, 4, 5});
    ordered.append(box(6, 0.97));
    const auto agreeing = CameraPoseDetector::agreeingBoxes(ordered);
    ASSERT_TRUE(agreeing);
    EXPECT_DOUBLE_EQ(agreeing->at(2).angleDegrees, 3);
    // 0.85 is a lower bound and not a fixed value, so the stronger box must not be pulled down to
    // it.
    EXPECT_DOUBLE_EQ(agreeing->last().confidence, 0.97);
}
