/*
 * Turns recognised text and hand joints into advice on how far to turn the desk picture. detect
 * tries the text first: boxes are filtered, each votes for the quarter turn it reads toward, and
 * the heaviest quarter must win clearly. Only when the text yields no advice at all does the mean
 * wrist position decide, and failing that the current rotation is kept with a reason. Both paths
 * finish in CameraPoseAdvice::make with an absolute rotation, the step leading to it and the phone
 * flip. agreeingBoxes and dominantAngleDegrees stand beside this path and are not called from it.
 */
#include "Pose/CameraPoseDetector.h"
#include "Gestures/Hand21.h"

#include <array>
#include <cmath>

namespace {

constexpr std::array<int, 4> quarters{0, 90, 180, 270};

struct OCRCardinalWinner {
    int angle = 0;
    int boxCount = 0;
    double confidenceSum = 0;
};

QString fixed(double value, int digits)
{
    return QString::asprintf("%.*f", digits, value);
}

QString phoneSide(bool flip)
{
    return flip ? QStringLiteral("充电口左侧") : QStringLiteral("充电口右侧");
}

// [0, 360) by the floating remainder; NaN and infinities stay NaN.
double reduced(double degrees)
{
    // std::fmod keeps the sign of its first argument: -90 stays -90 and is lifted to 270 below.
    double r = std::fmod(degrees, 360.0);
    if (r < 0)
        r += 360.0;
    return r;
}

// The shorter way round, for two angles within one turn: 355 against 0 differs by 355, which
// becomes 5. This is why votedQuarter needs no entry for 360.
double circularDistance(double a, double b)
{
    const double d = std::abs(a - b);
    return d > 180 ? 360 - d : d;
}

// The quarter angle a box reads toward, within the tolerance; none for other angles.
std::optional<int> votedQuarter(double angleDegrees)
{
    if (!std::isfinite(angleDegrees))
        return std::nullopt;
    const double a = reduced(angleDegrees);
    std::optional<int> best;
    double bestDistance = 0;
    for (int q : quarters) {
        const double d = circularDistance(a, q);
        // With a tolerance of 20 the bands cannot overlap: 70 to 110 votes for 90, and 45 votes
        // for nothing. The nearest-wins test would matter only with a tolerance beyond 45.
        if (d <= CameraPoseDetector::ocrCardinalToleranceDegrees && (!best || d < bestDistance)) {
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<OCRCardinalWinner> cardinalWinner(const QList<OCRTextBox> &boxes)
{
    std::array<int, 4> counts{};
    std::array<double, 4> weights{};
    std::array<double, 4> confidences{};
    double total = 0;
    for (const OCRTextBox &box : boxes) {
        const auto quarter = votedQuarter(box.angleDegrees);
        const double weight = box.width * box.confidence;
        // The negated comparison skips a NaN weight as well as zero and below.
        if (!quarter || !(weight > 0))
            continue;
        const int i = *quarter / 90;
        counts[i] += 1;
        weights[i] += weight;
        confidences[i] += box.confidence;
        total += weight;
    }
    if (!(total > 0))
        return std::nullopt;
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (weights[i] > weights[best])
            best = i;
    }
    // The tiny addition lets a share of exactly 0.65 pass despite rounding in the division.
    const double share = weights[best] / total + 1e-9;
    // The count is that of the winning quarter alone, not of all boxes.
    if (counts[best] < CameraPoseDetector::ocrMinBoxCount || share < CameraPoseDetector::ocrWinnerMinShare)
        return std::nullopt;
    return OCRCardinalWinner{quarters[best], counts[best], confidences[best]};
}

// snapRotation(current + step), reduced first so that no rotation overflows.
int turned(int current, int step)
{
    // A current rotation of 270 with a step of 180 makes 450, which snaps to 90.
    return CameraPoseDetector::snapRotation(((current % 360) + 360) % 360 + step);
}

// Text read at a quarter turn: the picture turns by it, and the label says where the text leans.
std::optional<PoseDir> textDir(int rot)
{
    switch (rot) {
    case 90: return PoseDir::Left;
    case 180: return PoseDir::Down;
    case 270: return PoseDir::Right;
    default: return std::nullopt;
    }
}

// Hands are where the pupil sits, so a step of 90 means the camera looks from the pupil's right.
std::optional<PoseDir> handsDir(int step)
{
    // Left and right are swapped against textDir: a step of 90 is Left there and Right here.
    switch (step) {
    case 90: return PoseDir::Right;
    case 180: return PoseDir::Down;
    case 270: return PoseDir::Left;
    default: return std::nullopt;
    }
}

}

int CameraPoseDetector::snapRotation(int degrees)
{
    const int r = ((degrees % 360) + 360) % 360;
    int best = 0;
    int bestDistance = std::abs(r);
    for (int q : quarters) {
        // Strictly smaller, so a tie keeps the lower quarter: 45 is equally far from 0 and 90 and
        // stays 0.
        if (std::abs(r - q) < bestDistance) {
            best = q;
            bestDistance = std::abs(r - q);
        }
    }
    return best;
}

// For NaN or an infinity every comparison below fails, so the result is 0.
int CameraPoseDetector::snapAngle(double degrees)
{
    const double r = reduced(degrees);
    int best = 0;
    double bestDistance = std::abs(r);
    for (int q : quarters) {
        if (std::abs(r - q) < bestDistance) {
            best = q;
            bestDistance = std::abs(r - q);
        }
    }
    // The full turn is a neighbour too: 316 is 46 away from 270 but 44 from 360, so it counts as
    // upright.
    if (std::abs(r - 360.0) < bestDistance)
        best = 0;
    return best;
}

bool CameraPoseDetector::phoneFlip180(int rotation)
{
    const int r = snapRotation(rotation);
    return r == 0 || r == 90;
}

int CameraPoseDetector::rotationDeltaForTextAngle(int angle)
{
    return snapRotation(angle);
}

// Unlike textDir, upright text has a direction here, Up, instead of none.
PoseDir CameraPoseDetector::dirForTextAngle(int angle)
{
    switch (snapRotation(angle)) {
    case 90: return PoseDir::Left;
    case 270: return PoseDir::Right;
    case 180: return PoseDir::Down;
    default: return PoseDir::Up;
    }
}

double CameraPoseDetector::dominantAngleDegrees(const QList<OCRTextBox> &boxes)
{
    double sinSum = 0;
    double cosSum = 0;
    double weightSum = 0;
    for (const OCRTextBox &box : boxes) {
        // The floor on the area keeps a box without extent in the sum, at a tiny weight.
        const double weight = box.confidence * std::max(box.width * box.height, 1e-6);
        const double radians = box.angleDegrees * M_PI / 180.0;
        // Summing unit vectors instead of angles lets 350 and 10 meet around 0, where a plain mean
        // would give 180.
        cosSum += weight * std::cos(radians);
        sinSum += weight * std::sin(radians);
        weightSum += weight;
    }
    if (!(weightSum > 0))
        return 0;
    double degrees = std::atan2(sinSum / weightSum, cosSum / weightSum) * 180.0 / M_PI;
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

std::optional<CameraPoseAdvice> CameraPoseDetector::detectFromOCR(const QList<OCRTextBox> &boxes, int currentRotation)
{
    QList<OCRTextBox> kept;
    for (const OCRTextBox &box : boxes) {
        // Weak or tiny boxes go before the vote, so neither the box count nor the shares see them.
        if (box.confidence >= ocrMinMeanConfidence && box.width > 0.005 && box.height > 0.005)
            kept.append(box);
    }
    if (kept.size() < ocrMinBoxCount)
        return std::nullopt;
    const auto winner = cardinalWinner(kept);
    if (!winner)
        return std::nullopt;

    const int rot = snapRotation(winner->angle);
    double confidence = winner->confidenceSum / winner->boxCount;
    if (rot != 0)
        confidence *= 0.95; // turning the picture asks for a little more than keeping it
    confidence = std::min(confidence, 1.0);

    const QString ocr = QStringLiteral("ocr");
    // A winner too weak to turn by still returns an advice, so detect does not go on to the hands.
    // Because of the 0.95 factor the mean must reach about 0.737: 0.73 becomes 0.6935 and keeps
    // the rotation.
    if (rot != 0 && confidence < ocrChangeMinConfidence) {
        const int cur = snapRotation(currentRotation);
        return CameraPoseAdvice::make(std::nullopt, std::nullopt, confidence, ocr,
                                      QStringLiteral("机位不确定，保留当前 ") + QString::number(cur) + QStringLiteral("°"),
                                      cur, 0, phoneFlip180(cur), false);
    }
    // The step adds to the rotation already in force: text read at 90 in a picture standing at 270
    // gives 360, hence 0.
    const int target = turned(currentRotation, rot);
    const bool flip = target == 0 || target == 90;
    if (winner->angle == 0) {
        return CameraPoseAdvice::make(std::nullopt, std::nullopt, confidence, ocr,
                                      QStringLiteral("OCR 文字接近正向 (≈%1°) · 手机屏%2")
                                          .arg(fixed(winner->angle, 0), phoneSide(flip)),
                                      target, 0, flip, false);
    }
    const auto dir = textDir(rot);
    return CameraPoseAdvice::make(dir, dir, confidence, ocr,
                                  QStringLiteral("OCR 主导角 ≈%1° → 旋转 %2° · 手机屏%3")
                                      .arg(fixed(winner->angle, 0), QString::number(rot), phoneSide(flip)),
                                  target, rot, flip, false);
}

// Averages the wrists of the tracked hands. An absent list, an empty one and one without a tracked
// wrist all give nullopt, which detect takes as undecided.
std::optional<CameraPoseAdvice> CameraPoseDetector::detectFromHands(const std::optional<QList<Hand21>> &hands,
                                                                    int currentRotation)
{
    if (!hands)
        return std::nullopt;
    double xSum = 0;
    double ySum = 0;
    int wrists = 0;
    for (const Hand21 &hand : *hands) {
        if (!hand.tracked())
            continue;
        if (const auto wrist = hand.joint(VisionJointName::Wrist)) {
            xSum += wrist->x;
            ySum += wrist->y;
            ++wrists;
        }
    }
    if (wrists == 0)
        return std::nullopt;
    const double mx = xSum / wrists;
    const double my = ySum / wrists;
    const int cur = snapRotation(currentRotation);

    auto keep = [&](double confidence, const QString &reason) {
        return CameraPoseAdvice::make(std::nullopt, std::nullopt, confidence, QStringLiteral("hands"),
                                      reason + QStringLiteral(" · 手机屏") + phoneSide(phoneFlip180(cur)), cur, 0,
                                      phoneFlip180(cur), false);
    };
    auto turn = [&](int step, const QString &reason) {
        // The flip below is worked out for the rotation after the turn, not for the present one.
        const int target = turned(currentRotation, step);
        const auto dir = handsDir(step);
        return CameraPoseAdvice::make(dir, dir, 0.5, QStringLiteral("hands"),
                                      reason + QStringLiteral(" · 手机屏") + phoneSide(phoneFlip180(target)), target,
                                      step, phoneFlip180(target), false);
    };
    const QString middle = QStringLiteral("(mid=%1,%2)").arg(fixed(mx, 2), fixed(my, 2));

    // The order of these tests decides the corners. The top comes before the sides, so a mean at
    // (0.2, 0.3) turns by 180, while (0.2, 0.7) turns by 90. A mean at (0.5, 0.7) keeps the
    // rotation.
    if (my >= handsBottomY && mx >= handsSideX && mx <= 1 - handsSideX)
        return keep(0.55, QStringLiteral("手靠下 ") + middle + QStringLiteral("，机位大致正确"));
    if (my < handsTopY)
        return turn(180, QStringLiteral("手在画面上方 (y=%1)，建议旋转 180°").arg(fixed(my, 2)));
    if (mx < handsSideX)
        return turn(90, QStringLiteral("手在画面左侧 (x=%1)，建议顺时针 90°").arg(fixed(mx, 2)));
    if (mx > 1 - handsSideX)
        return turn(270, QStringLiteral("手在画面右侧 (x=%1)，建议逆时针 90°").arg(fixed(mx, 2)));
    // Only the middle is left here, y from 0.4 to below 0.6 between the two sides. It is split at
    // 0.5, and the lower half keeps the rotation with the lowest confidence of the hands path.
    if (my < 0.5)
        return turn(180, QStringLiteral("手居中偏上") + middle);
    return keep(0.4, QStringLiteral("手居中偏下") + middle);
}

QString CameraPoseDetector::unknownReason(qsizetype boxCount, bool handsSeen)
{
    if (!handsSeen) {
        return boxCount == 0 ? QStringLiteral("无法判断机位：画面里没有认出文字（无 OCR 文字框）")
                             : QStringLiteral("无法判断机位：画面里的文字不够清楚（OCR 框 %1 个/均置信不足）").arg(boxCount);
    }
    return boxCount == 0
        ? QStringLiteral("无法判断机位：请把手放到桌面上可见区域（无 OCR 文字框，且未见手）")
        : QStringLiteral("无法判断机位：请把手放到桌面上可见区域（OCR 框 %1 个/均置信不足，且未见手）").arg(boxCount);
}

CameraPoseAdvice CameraPoseDetector::detect(const QList<OCRTextBox> &ocrTextBoxes,
                                            const std::optional<QList<Hand21>> &hands, int currentRotation)
{
    if (auto advice = detectFromOCR(ocrTextBoxes, currentRotation))
        return *advice;
    if (auto advice = detectFromHands(hands, currentRotation))
        return *advice;
    CameraPoseAdvice advice = CameraPoseAdvice::unknown();
    advice.reason = unknownReason(ocrTextBoxes.size(), true);
    // The unknown advice carries rotation 0; left like that, an undecided check would ask a
    // picture standing at 90 to turn back.
    advice.suggestedRotation = snapRotation(currentRotation);
    advice.suggestedRotationDelta = 0;
    advice.suggestedPhoneFlip180 = phoneFlip180(advice.suggestedRotation);
    advice.suggestedPhoneFollowGravity = false;
    return advice;
}

// Counts boxes without weighing them, and slanted boxes stay in the total, unlike in
// cardinalWinner. Of ten kept boxes, eight in one direction just pass; seven do not.
std::optional<QList<OCRTextBox>> CameraPoseDetector::agreeingBoxes(const QList<OCRTextBox> &boxes)
{
    constexpr int minBoxes = 6;
    constexpr double minShare = 0.8;
    constexpr double raisedConfidence = 0.85;

    QList<OCRTextBox> kept;
    for (const OCRTextBox &box : boxes) {
        if (box.confidence >= 0.3 && box.width > 0.005 && box.height > 0.005 && box.text && !box.text->isEmpty())
            kept.append(box);
    }
    if (kept.size() < minBoxes)
        return std::nullopt;

    std::array<QList<OCRTextBox>, 4> groups;
    for (const OCRTextBox &box : kept) {
        // The second fmod follows the added turn, so -5 becomes 355 and 5 stays 5.
        const double a = std::fmod(std::fmod(box.angleDegrees, 360.0) + 360.0, 360.0);
        // 360 is tried too so that 355 joins the upright group.
        for (int q : {0, 90, 180, 270, 360}) {
            if (std::abs(a - q) <= 20) {
                groups[(q % 360) / 90].append(box);
                break;
            }
        }
    }
    const QList<OCRTextBox> *largest = &groups[0];
    for (const auto &group : groups) {
        if (group.size() > largest->size())
            largest = &group;
    }
    if (largest->size() < minBoxes || double(largest->size()) / double(kept.size()) < minShare)
        return std::nullopt;
    QList<OCRTextBox> agreeing = *largest;
    // A confidence of 0.85 is still 0.8075 after the 0.95 factor in detectFromOCR, above
    // ocrChangeMinConfidence, so faintly read lines that agree can turn the picture.
    for (OCRTextBox &box : agreeing)
        box.confidence = std::max(box.confidence, raisedConfidence);
    return agreeing;
}
