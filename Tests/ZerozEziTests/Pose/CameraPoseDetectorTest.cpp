/*
 * Tests how a camera picture's rotation is judged from recognised text lines or, failing that,
 * from the position of the hands. Text boxes vote for a quarter turn by their reading angle, hands
 * are reduced to the mean of their wrists, and the combined call asks the text first. The outcome
 * is an advice record whose turn is added to the current rotation and whose phone flip follows
 * from the resulting rotation. The last tests cover that record on its own: snapping, captions,
 * the debug line and strict JSON decoding.
 */
#include "Gestures/Hand21.h"
#include "Pose/CameraPoseAdvice.h"
#include "Pose/CameraPoseDetector.h"
#include "Pose/CameraPoseOCRMath.h"
#include "Pose/OCRTextBox.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <QJsonDocument>
#include <limits>

#include <gtest/gtest.h>

namespace {

OCRTextBox line(double angle, double confidence = 0.9, double width = 0.3, double height = 0.03)
{
    // The default confidence and size are enough for a box to vote, so a case can spoil one value
    // and know that it is the cause.
    return {0.5, 0.5, width, height, angle, confidence, QStringLiteral("第1题")};
}

QList<OCRTextBox> lines(int count, double angle, double confidence = 0.9)
{
    // The copies are identical and so weigh the same, which lets shares be worked out by counting
    // lines.
    return QList<OCRTextBox>(count, line(angle, confidence));
}

// A tracked hand with every joint near its wrist.
Hand21 handAt(double x, double y, double wristConfidence = 1.0)
{
    QHash<VisionJointName, HandJoint> joints;
    // The other joints stay at full confidence whatever the wrist has, so a case with a weak wrist
    // tests the wrist alone. The clamp keeps them from going above the top edge when y is under
    // 0.05.
    for (VisionJointName name : VisionJointNames::allCases())
        joints.insert(name, {x, std::max(0.0, y - 0.05), 1.0});
    // This must come after the loop: the loop also fills in the wrist, and insert replaces that
    // entry.
    joints.insert(VisionJointName::Wrist, {x, y, wristConfidence});
    return *Hand21::fromJoints(joints, QStringLiteral("right"));
}

}

TEST(CameraPoseDetector, SnapRotationAndAngle)
{
    // A rotation goes to the nearest of 0, 90, 180 and 270 with ties going down, so 45 gives 0. It
    // is first brought into 0 to 359, so -45 becomes 315 and then 270. The distance does not wrap,
    // which is why 359 gives 270 and not 0.
    const std::pair<int, int> rotations[] = {{45, 0}, {135, 90}, {225, 180}, {315, 270}, {359, 270},
                                             {360, 0}, {-90, 270}, {450, 90}, {-45, 270}};
    for (const auto &[in, out] : rotations)
        EXPECT_EQ(CameraPoseDetector::snapRotation(in), out) << in;
    // Text angles do wrap, unlike rotations: 359 and 316 are nearer to 360 and give 0, while 314
    // is 44 degrees from 270 and 46 from 360 and gives 270.
    const std::pair<double, int> angles[] = {{45.0, 0}, {44.9, 0}, {46.0, 90}, {359.0, 0},
                                             {-30.0, 0}, {316.0, 0}, {314.0, 270}, {-90.0, 270}};
    for (const auto &[in, out] : angles)
        EXPECT_EQ(CameraPoseDetector::snapAngle(in), out) << in;
    // -270 is the same rotation as 90, so the value is normalised before the flip is decided.
    EXPECT_TRUE(CameraPoseDetector::phoneFlip180(-270));
    EXPECT_FALSE(CameraPoseDetector::phoneFlip180(180));
    EXPECT_EQ(CameraPoseDetector::dirForTextAngle(90), PoseDir::Left);
    EXPECT_EQ(CameraPoseDetector::dirForTextAngle(260), PoseDir::Right);
    EXPECT_EQ(CameraPoseDetector::dirForTextAngle(359), PoseDir::Right); // no wrap to 360
}

TEST(CameraPoseDetector, ReadingAngles)
{
    using CameraPoseOCRMath::Point;
    // The angle runs from the first corner to the second, with growing y counted as 90. Results
    // stay within 0 to 360, so the opposite direction is 270 and not -90.
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::angleFromQuad({0.5, 0.5}, {0.5, 0.8}), 90.0);
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::angleFromQuad({0.5, 0.5}, {0.5, 0.2}), 270.0);
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::angleFromQuad({0.5, 0.5}, {0.2, 0.5}), 180.0);
    // Corners that nearly coincide fall back to the box's shape.
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::readingAngleDegrees({0.5, 0.5}, {0.5, 0.504}, 0.02, 0.2), 90.0);
    // Being taller than wide is not enough: 0.125 against 0.1 still reads as horizontal, while ten
    // times the width above reads as vertical.
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::readingAngleDegrees({0.5, 0.5}, {0.5, 0.504}, 0.1, 0.125), 0.0);
    // Corners 0.006 apart are far enough to be used, so they give 90 although the box is wide and
    // flat.
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::readingAngleDegrees({0.5, 0.5}, {0.5, 0.506}, 0.2, 0.02), 90.0);
    // A zero width gives no ratio to judge by and counts as horizontal.
    EXPECT_DOUBLE_EQ(CameraPoseOCRMath::angleFromAxisAligned(0, 1), 0.0);
}

TEST(CameraPoseDetector, TextDecision)
{
    // A row lists just what differs from an upright, unturned answer. An empty reason means the
    // text is not compared.
    struct Case {
        const char *name;
        QList<OCRTextBox> boxes;
        int current = 0;
        bool decides = true;
        int rotation = 0, delta = 0;
        std::optional<PoseDir> dir = {};
        double confidence = 0.9;
        QString reason = {};
    };
    // Three of five equal lines vote for 90, a share of exactly 60%, which must not be enough.
    QList<OCRTextBox> mixed = lines(3, 90);
    mixed.append(lines(2, 0));
    // A turn is added to the current rotation modulo 360: 180 + 270 = 450 gives 90. Turning costs
    // 5% of the confidence, so 0.9 becomes 0.855. The result must then be high enough: 0.74 gives
    // 0.703 and turns, 0.73 gives 0.6935 and keeps the current rotation. Upright text has no such
    // bar and keeps its confidence unreduced, as 0.5 shows. At least three voting lines are
    // needed, and a confidence of 0.35 still votes while a width of 0.005 does not.
    const Case cases[] = {
        {"two upright lines are too few", lines(2, 0), 0, false},
        {"upright text keeps the picture", lines(3, 2), 0, true, 0, 0, {}, 0.9,
         QStringLiteral("OCR 文字接近正向 (≈0°) · 手机屏充电口左侧")},
        {"upright text at rotation 180", lines(3, 358), 180, true, 180, 0, {}, 0.9,
         QStringLiteral("OCR 文字接近正向 (≈0°) · 手机屏充电口右侧")},
        {"text at 90 turns a quarter", lines(4, 95), 0, true, 90, 90, PoseDir::Left, 0.855,
         QStringLiteral("OCR 主导角 ≈90° → 旋转 90° · 手机屏充电口左侧")},
        {"text at 270 from rotation 180", lines(3, 268), 180, true, 90, 270, PoseDir::Right, 0.855,
         QStringLiteral("OCR 主导角 ≈270° → 旋转 270° · 手机屏充电口左侧")},
        {"upside-down text", lines(3, 181), 90, true, 270, 180, PoseDir::Down, 0.855,
         QStringLiteral("OCR 主导角 ≈180° → 旋转 180° · 手机屏充电口右侧")},
        {"confidence 0.74 turns", lines(3, 90, 0.74), 0, true, 90, 90, PoseDir::Left, 0.703},
        {"confidence 0.73 keeps the current rotation", lines(3, 90, 0.73), 270, true, 270, 0, {}, 0.6935,
         QStringLiteral("机位不确定，保留当前 270°")},
        {"upright at 0.5 still decides", lines(3, 0, 0.5), 0, true, 0, 0, {}, 0.5},
        {"60% share is not enough", mixed, 0, false},
        {"equal weights never decide", lines(3, 90) + lines(3, 180), 0, false},
        {"angle 111 votes for nothing", lines(3, 111), 0, false},
        {"confidence 0.35 votes", lines(3, 0, 0.35), 0, true, 0, 0, {}, 0.35},
        {"confidence just below 0.35", lines(3, 0, 0.3499), 0, false},
        {"NaN confidence", lines(3, 0, notANumber), 0, false},
        {"width exactly 0.005", QList<OCRTextBox>(3, line(0, 0.9, 0.005)), 0, false},
        {"NaN angles do not vote", QList<OCRTextBox>(3, line(notANumber)), 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto advice = CameraPoseDetector::detectFromOCR(c.boxes, c.current);
        // This has to be fatal, because the checks below dereference the advice.
        ASSERT_EQ(advice.has_value(), c.decides);
        if (!advice)
            continue;
        EXPECT_EQ(advice->source, QStringLiteral("ocr"));
        EXPECT_EQ(advice->suggestedRotation, c.rotation);
        EXPECT_EQ(advice->suggestedRotationDelta, c.delta);
        EXPECT_EQ(advice->camera, c.dir);
        EXPECT_EQ(advice->screen, c.dir);
        // The confidence is a computed average or product, so it is compared with a small
        // tolerance.
        EXPECT_NEAR(advice->confidence, c.confidence, 1e-9);
        // The flip depends on the final rotation, not on the turn: 0 and 90 put the charging port
        // on the left, 180 and 270 on the right, matching the end of the reason text.
        EXPECT_EQ(advice->suggestedPhoneFlip180, c.rotation == 0 || c.rotation == 90);
        EXPECT_FALSE(advice->suggestedPhoneFollowGravity);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(advice->reason, c.reason);
        }
    }
}

TEST(CameraPoseDetector, BoxesAtTheToleranceEdge)
{
    // 110 votes for 90; 111 adds nothing to the total, so the three at 90 win outright.
    QList<OCRTextBox> boxes{line(110), line(70), line(90), line(111), line(45)};
    // 70 and 110 lie exactly 20 degrees from 90 and are both needed to reach three votes. 45 is
    // too far from 0 and from 90 to vote for either.
    const auto advice = CameraPoseDetector::detectFromOCR(boxes, 0);
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->suggestedRotationDelta, 90);
    // A heavier box that votes elsewhere takes the share away.
    boxes.append(line(0, 0.9, 0.5));
    EXPECT_FALSE(CameraPoseDetector::detectFromOCR(boxes, 0));
}

TEST(CameraPoseDetector, HandsDecision)
{
    struct Case {
        const char *name;
        QList<Hand21> hands;
        int current = 0;
        int rotation = 0, delta = 0;
        std::optional<PoseDir> dir = {};
        double confidence = 0.5;
        QString reason;
    };
    // The rows are tried in order on the mean wrist position, and a turn is added to the current
    // rotation, so 90 + 270 gives 0. At (0.2, 0.7) the hand is low but too far left for the first
    // row, so the left-side rule turns by 90. Two wrists at x 0.1 and 0.7 average to 0.40. A wrist
    // at 0.29 is left out: counting it would move the mean to (0.30, 0.45) and change the answer.
    const Case cases[] = {
        {"row 1 at its corner", {handAt(0.35, 0.6)}, 0, 0, 0, {}, 0.55,
         QStringLiteral("手靠下 (mid=0.35,0.60)，机位大致正确 · 手机屏充电口左侧")},
        {"row 1 keeps 180", {handAt(0.5, 0.9)}, 180, 180, 0, {}, 0.55,
         QStringLiteral("手靠下 (mid=0.50,0.90)，机位大致正确 · 手机屏充电口右侧")},
        {"hands at the top", {handAt(0.5, 0.2)}, 0, 180, 180, PoseDir::Down, 0.5,
         QStringLiteral("手在画面上方 (y=0.20)，建议旋转 180° · 手机屏充电口右侧")},
        {"low and left is row 3, not row 1", {handAt(0.2, 0.7)}, 0, 90, 90, PoseDir::Right, 0.5,
         QStringLiteral("手在画面左侧 (x=0.20)，建议顺时针 90° · 手机屏充电口左侧")},
        {"right side from rotation 90", {handAt(0.8, 0.5)}, 90, 0, 270, PoseDir::Left, 0.5,
         QStringLiteral("手在画面右侧 (x=0.80)，建议逆时针 90° · 手机屏充电口左侧")},
        {"my exactly 0.4 is row 5", {handAt(0.5, 0.4)}, 0, 180, 180, PoseDir::Down, 0.5,
         QStringLiteral("手居中偏上(mid=0.50,0.40) · 手机屏充电口右侧")},
        {"row 6 keeps", {handAt(0.5, 0.55)}, 270, 270, 0, {}, 0.4,
         QStringLiteral("手居中偏下(mid=0.50,0.55) · 手机屏充电口右侧")},
        {"two hands averaged", {handAt(0.1, 0.8), handAt(0.7, 0.8)}, 0, 0, 0, {}, 0.55,
         QStringLiteral("手靠下 (mid=0.40,0.80)，机位大致正确 · 手机屏充电口左侧")},
        {"weak wrists are skipped", {handAt(0.1, 0.1, 0.29), handAt(0.5, 0.8)}, 0, 0, 0, {}, 0.55,
         QStringLiteral("手靠下 (mid=0.50,0.80)，机位大致正确 · 手机屏充电口左侧")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto advice = CameraPoseDetector::detectFromHands(c.hands, c.current);
        ASSERT_TRUE(advice);
        EXPECT_EQ(advice->source, QStringLiteral("hands"));
        EXPECT_EQ(advice->suggestedRotation, c.rotation);
        EXPECT_EQ(advice->suggestedRotationDelta, c.delta);
        EXPECT_EQ(advice->camera, c.dir);
        EXPECT_EQ(advice->screen, c.dir);
        EXPECT_DOUBLE_EQ(advice->confidence, c.confidence);
        // The top row and row 5 give the same turn and confidence, so the reason text is what
        // shows which rule answered.
        EXPECT_EQ(advice->reason, c.reason);
        EXPECT_EQ(advice->suggestedPhoneFlip180, c.rotation == 0 || c.rotation == 90);
    }

    // No list, an empty list, a single weak wrist and a wrist outside the picture at 1.01 all end
    // the same way: with no usable wrist there is no advice.
    EXPECT_FALSE(CameraPoseDetector::detectFromHands(std::nullopt, 0));
    EXPECT_FALSE(CameraPoseDetector::detectFromHands(QList<Hand21>{}, 0));
    EXPECT_FALSE(CameraPoseDetector::detectFromHands(QList<Hand21>{handAt(0.5, 0.2, 0.29)}, 0));
    EXPECT_FALSE(CameraPoseDetector::detectFromHands(QList<Hand21>{handAt(0.5, 1.01)}, 0));
}

TEST(CameraPoseDetector, CombinedDecision)
{
    const QList<Hand21> handsAtTop{handAt(0.5, 0.2)};
    // Too few text lines: the hands decide.
    EXPECT_EQ(CameraPoseDetector::detect(lines(2, 0), handsAtTop, 0).source, QStringLiteral("hands"));
    // Text that keeps the picture for lack of confidence still outranks the hands.
    const auto kept = CameraPoseDetector::detect(lines(3, 90, 0.6), handsAtTop, 0);
    EXPECT_EQ(kept.source, QStringLiteral("ocr"));
    // The hands at the top would ask for 180, so a turn of 0 shows that they were not consulted.
    // The text itself reaches 0.6 * 0.95 = 0.57, too little to turn.
    EXPECT_EQ(kept.suggestedRotationDelta, 0);

    // With nothing to go by, the current rotation is kept but still snapped, so -90 is reported as
    // 270. The reason tells this case apart from boxes that were seen but too weak.
    const auto none = CameraPoseDetector::detect({}, std::nullopt, -90);
    EXPECT_EQ(none.reason, QStringLiteral("无法判断机位：请把手放到桌面上可见区域（无 OCR 文字框，且未见手）"));
    EXPECT_EQ(none.suggestedRotation, 270);
    EXPECT_EQ(none.source, QStringLiteral("unknown"));
    EXPECT_FALSE(none.suggestedPhoneFlip180);
    EXPECT_FALSE(none.camera);

    // Four boxes below the voting limit are counted in the reason but decide nothing. Rotation 100
    // snaps to 90, and the flip follows from that.
    const auto weak = CameraPoseDetector::detect(lines(4, 0, 0.2), QList<Hand21>{}, 100);
    EXPECT_EQ(weak.reason, QStringLiteral("无法判断机位：请把手放到桌面上可见区域（OCR 框 4 个/均置信不足，且未见手）"));
    EXPECT_EQ(weak.suggestedRotation, 90);
    EXPECT_TRUE(weak.suggestedPhoneFlip180);
    EXPECT_DOUBLE_EQ(weak.confidence, 0);
}

TEST(CameraPoseDetector, DominantAngle)
{
    EXPECT_DOUBLE_EQ(CameraPoseDetector::dominantAngleDegrees({}), 0.0);
    // 350 and 10 average across 0, not to 180.
    const double across = CameraPoseDetector::dominantAngleDegrees({line(350), line(10)});
    // Rounding can leave the mean just above 0 or just below 360, so the shorter way round to 0 is
    // measured.
    EXPECT_NEAR(std::min(across, 360 - across), 0.0, 1e-9);
    // The larger box pulls harder; zero-size boxes still weigh a little.
    EXPECT_NEAR(CameraPoseDetector::dominantAngleDegrees({line(90, 1, 0.4, 0.1), line(180, 1, 0.1, 0.1)}),
                90 + std::atan2(1, 4) * 180 / M_PI, 1e-9);
    EXPECT_NEAR(CameraPoseDetector::dominantAngleDegrees({line(270, 1, 0, 0)}), 270.0, 1e-9);
    // Unlike a zero size, a zero confidence removes the box's weight, so the result is the same 0
    // as for an empty list.
    EXPECT_DOUBLE_EQ(CameraPoseDetector::dominantAngleDegrees({line(90, 0)}), 0.0);
}

TEST(CameraPoseAdvice, ConstructionSnapsAndDerivesTheFlip)
{
    // Both numbers are snapped on construction: 100 gives 90, and -260 is first normalised to 100.
    // The flip argument is left out and so comes from the rotation.
    const auto advice = CameraPoseAdvice::make(PoseDir::Left, PoseDir::Left, 0.8, QStringLiteral("ocr"),
                                               QStringLiteral("r"), 100, -260);
    EXPECT_EQ(advice.suggestedRotation, 90);
    EXPECT_EQ(advice.suggestedRotationDelta, 90);
    EXPECT_TRUE(advice.suggestedPhoneFlip180);
    EXPECT_FALSE(advice.suggestedPhoneFollowGravity);
    // An explicit flip wins over the derived one, which would be true at 90.
    EXPECT_FALSE(CameraPoseAdvice::make({}, {}, 0, {}, {}, 90, 0, false).suggestedPhoneFlip180);
}

TEST(CameraPoseAdvice, CaptionsAndDebugLine)
{
    struct Case { bool flip, gravity; QString caption; };
    // The flip takes precedence: gravity then just adds a remark, and it sets the caption by
    // itself when there is no flip.
    const Case cases[] = {
        {true, true, QStringLiteral("倒置横屏 (充电口在左侧 · 270°) · 重力开着也锁左侧")},
        {true, false, QStringLiteral("倒置横屏 (充电口在左侧 · 270°)")},
        {false, true, QStringLiteral("屏幕方向跟随重力感应")},
        {false, false, QStringLiteral("标准横屏 (充电口在右侧 · 90°)")},
    };
    for (const auto &c : cases) {
        const auto advice = CameraPoseAdvice::make({}, {}, 0, {}, {}, 0, 0, c.flip, c.gravity);
        EXPECT_EQ(advice.phoneUICaption(), c.caption);
    }
    EXPECT_EQ(CameraPoseAdvice::unknown().phoneUICaption(), QStringLiteral("标准横屏 (充电口在右侧 · 90°)"));
    EXPECT_EQ(CameraPoseAdvice::unknown().debugLine(),
              QStringLiteral("[unknown] cam=— screen=— conf=0.00 rot=0Δ0 phoneStd gravOff · "
                             "无法判断机位：请把手放到桌面上可见区域（未见手，OCR 也不足）"));
    // The reason holds a literal %1, which must come through unchanged; filling placeholders one
    // after another could replace it with a later value.
    const auto turned = CameraPoseAdvice::make(PoseDir::Left, PoseDir::Left, 0.855, QStringLiteral("ocr"),
                                               QStringLiteral("旋转 %1°"), 90, 90, true, true);
    EXPECT_EQ(turned.debugLine(), QStringLiteral("[ocr] cam=left screen=left conf=0.85 rot=90Δ90 phone180 gravOn · 旋转 %1°"));
}

TEST(CameraPoseAdvice, JsonRoundTripAndStrictDecoding)
{
    const auto advice = CameraPoseDetector::detectFromOCR(lines(3, 90), 0);
    ASSERT_TRUE(advice);
    const QJsonObject written = advice->toJson();
    EXPECT_EQ(written.value(QStringLiteral("camera")).toString(), QStringLiteral("left"));
    EXPECT_EQ(CameraPoseAdvice::fromJson(written), advice);
    // An absent direction is left out of the object rather than written as null or as empty text.
    EXPECT_FALSE(CameraPoseAdvice::unknown().toJson().contains(QStringLiteral("camera")));
    EXPECT_EQ(CameraPoseAdvice::fromJson(CameraPoseAdvice::unknown().toJson()), CameraPoseAdvice::unknown());

    auto changed = [&](const QString &key, const QJsonValue &value) {
        // Every change starts from a fresh copy, so one broken field does not carry over into the
        // next case. An undefined value stands for removing the key.
        QJsonObject o = written;
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        return CameraPoseAdvice::fromJson(o);
    };
    // Directions are optional, so a missing key decodes to no direction and leaves the other one
    // intact.
    const auto withoutDirections = changed(QStringLiteral("camera"), QJsonValue::Undefined);
    ASSERT_TRUE(withoutDirections);
    EXPECT_FALSE(withoutDirections->camera);
    EXPECT_EQ(withoutDirections->screen, PoseDir::Left);

    struct Case { const char *name; QString key; QJsonValue value; };
    // Other than the directions, a missing field fails the whole record, and a wrong type is
    // refused rather than converted. A direction that is present but unreadable, such as the
    // upper-case "UP", also fails instead of counting as absent.
    const Case failing[] = {
        {"no reason", QStringLiteral("reason"), QJsonValue::Undefined},
        {"no gravity flag", QStringLiteral("suggestedPhoneFollowGravity"), QJsonValue::Undefined},
        {"rotation as text", QStringLiteral("suggestedRotation"), QStringLiteral("90")},
        {"fractional step", QStringLiteral("suggestedRotationDelta"), 90.5},
        {"flip as a number", QStringLiteral("suggestedPhoneFlip180"), 1},
        {"confidence as text", QStringLiteral("confidence"), QStringLiteral("0.9")},
        {"unknown direction", QStringLiteral("screen"), QStringLiteral("UP")},
        {"direction as a number", QStringLiteral("camera"), 1},
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(changed(c.key, c.value));
    }
    // A record read from written JSON text, too.
    const auto parsed = QJsonDocument::fromJson(QJsonDocument(written).toJson()).object();
    EXPECT_EQ(CameraPoseAdvice::fromJson(parsed), advice);
}
