#include "Imaging/HandGeometry.h"

#include <algorithm>
#include <cmath>

namespace HandGeometry {

namespace {

constexpr float palmScale = 2.6f;
constexpr float palmShift = 0.5f;   // of the palm box's height, towards the fingers
constexpr float jointScale = 1.5f;  // the joints' box spans the whole hand already
constexpr int wristJoint = 0;
constexpr int middleKnuckle = 9;
constexpr int thumbTip = 4;
constexpr int indexKnuckle = 5;
constexpr int littleKnuckle = 17;
constexpr std::array<int, 4> fingerTips{8, 12, 16, 20};
constexpr std::array<int, 4> knuckles{5, 9, 13, 17};

// Facing from depth: the thumb tip and the fingertips against the knuckles, in input pixels.
// Palms the joint model sees lie near -13 to -22, backs near -2 to -9.
constexpr float facingMidpoint = -10.5f;
constexpr float facingSpread = 1.5f;  // depth pixels per unit of log-odds
constexpr float mostFacingOdds = 4;
constexpr float backPrior = 0.25f;    // a desk seen from above shows backs, but drawn hands and emoji often palms
constexpr float edgeOn = 0.3f;        // below this much turn the joints' order says little
// The depths are a guess on a flat picture, and on some drawn palms a wrong one; a model that
// calls a hand one side plain and the other mirrored knows it by its look, and that outweighs
// a facing the depths are unsure of.
constexpr float modelWeight = 1.5f;
constexpr float mostModelOdds = 3.9f; // a score of 0.02 or 0.98

struct Layer {
    int stride;
    int perCell;
};
constexpr Layer layers[] = {{8, 2}, {16, 2}, {32, 6}};

cv::Point2f turned(cv::Point2f p, float rotation)
{
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

}

std::vector<cv::Point2f> anchors(int width, int height)
{
    std::vector<cv::Point2f> made;
    for (const Layer &layer : layers) {
        const int columns = width / layer.stride;
        const int rows = height / layer.stride;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                for (int k = 0; k < layer.perCell; ++k)
                    made.emplace_back((x + 0.5f) * float(layer.stride), (y + 0.5f) * float(layer.stride));
    }
    return made;
}

Letterbox Letterbox::fit(int width, int height, int margin)
{
    Letterbox box;
    const int longest = std::max(width, height);
    if (longest <= 0 || std::min(width, height) <= 0)
        return box;
    box.scale = float(palmInput) / float(longest);
    auto side = [&](int picture) {
        const float padding = picture < longest ? 2.0f * float(std::max(0, margin)) : 0.0f;
        const int grids = int(std::ceil((float(picture) * box.scale + padding) / float(palmGrid) - 1e-3f));
        return std::clamp(grids, 1, palmInput / palmGrid) * palmGrid;
    };
    box.width = side(width);
    box.height = side(height);
    box.padX = (float(box.width) - float(width) * box.scale) / 2;
    box.padY = (float(box.height) - float(height) * box.scale) / 2;
    return box;
}

cv::Point2f Letterbox::toPicture(cv::Point2f input) const
{
    return {(input.x - padX) / scale, (input.y - padY) / scale};
}

int Letterbox::anchorCount() const
{
    int count = 0;
    for (const Layer &layer : layers)
        count += (width / layer.stride) * (height / layer.stride) * layer.perCell;
    return count;
}

std::vector<Palm> decodePalms(const float *raw, const Letterbox &letterbox, float threshold)
{
    std::vector<Palm> palms;
    const std::vector<cv::Point2f> centres = anchors(letterbox.width, letterbox.height);
    for (size_t i = 0; i < centres.size(); ++i) {
        const float *row = raw + i * palmValues;
        // The logit is clamped so that exp() cannot overflow on a wild value.
        const float logit = std::clamp(row[0], -100.0f, 100.0f);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        if (!(score >= threshold))
            continue;
        const cv::Point2f anchor = centres[i];
        const cv::Point2f centre(anchor.x + row[1], anchor.y + row[2]);
        const float w = row[3];
        const float h = row[4];
        Palm palm;
        palm.score = score;
        const cv::Point2f topLeft = letterbox.toPicture({centre.x - w / 2, centre.y - h / 2});
        const cv::Point2f bottomRight = letterbox.toPicture({centre.x + w / 2, centre.y + h / 2});
        palm.box = cv::Rect2f(topLeft, bottomRight);
        for (int k = 0; k < palmKeypoints; ++k)
            palm.keypoints[size_t(k)] = letterbox.toPicture({anchor.x + row[5 + 2 * k], anchor.y + row[6 + 2 * k]});
        palms.push_back(palm);
    }
    return palms;
}

float overlap(const cv::Rect2f &a, const cv::Rect2f &b)
{
    const float shared = (a & b).area();
    const float joined = a.area() + b.area() - shared;
    return joined > 0 ? shared / joined : 0;
}

float containment(const cv::Rect2f &a, const cv::Rect2f &b)
{
    const float smaller = std::min(a.area(), b.area());
    return smaller > 0 ? (a & b).area() / smaller : 0;
}

std::vector<Palm> suppressOverlaps(std::vector<Palm> palms, float iou)
{
    std::stable_sort(palms.begin(), palms.end(), [](const Palm &a, const Palm &b) { return a.score > b.score; });
    std::vector<Palm> kept;
    for (const Palm &palm : palms) {
        const bool covered = std::any_of(kept.begin(), kept.end(),
                                         [&](const Palm &k) { return overlap(k.box, palm.box) > iou; });
        if (!covered)
            kept.push_back(palm);
    }
    return kept;
}

float uprightRotation(cv::Point2f wrist, cv::Point2f fingers)
{
    const cv::Point2f along = fingers - wrist;
    return std::atan2(along.x, -along.y);
}

float thumbOnLeft(const std::array<cv::Point2f, jointCount> &joints)
{
    // The sine of the turn from the index knuckle to the little finger's, seen from the wrist:
    // clockwise on screen (y down) when the thumb is on the left.
    const cv::Point2f index = joints[indexKnuckle] - joints[wristJoint];
    const cv::Point2f little = joints[littleKnuckle] - joints[wristJoint];
    const float lengths = std::hypot(index.x, index.y) * std::hypot(little.x, little.y);
    if (!(lengths > 0))
        return 0;
    return std::clamp((index.x * little.y - index.y * little.x) / lengths, -1.0f, 1.0f);
}

float palmOdds(const std::array<float, jointCount> &depths)
{
    float tips = 0;
    for (size_t i = 0; i < fingerTips.size(); ++i)
        tips += (depths[size_t(fingerTips[i])] - depths[size_t(knuckles[i])]) / float(fingerTips.size());
    const float thumb = depths[thumbTip] - depths[indexKnuckle];
    const float reach = (tips + thumb) / 2;
    if (!std::isfinite(reach))
        return 0;
    return std::clamp((facingMidpoint - reach) / facingSpread, -mostFacingOdds, mostFacingOdds);
}

float scoreOdds(float score)
{
    const float p = std::clamp(score, 0.02f, 0.98f);
    return std::isfinite(p) ? std::log(p / (1 - p)) : 0;
}

float modelOdds(float plainOdds, float mirroredOdds)
{
    // A right hand mirrored is a left one: what the model sees in the hand turns over with
    // the mirror, its lean does not.
    const float side = (plainOdds - mirroredOdds) / 2;
    return std::isfinite(side) ? std::clamp(side, -mostModelOdds, mostModelOdds) : 0;
}

float geometryOdds(float thumbLeft, float palmOdds)
{
    // A thumb on the left is a right back or a left palm.
    const float order = std::clamp(thumbLeft / edgeOn, -1.0f, 1.0f);
    return order * (backPrior - palmOdds);
}

float modelSay(float modelOdds)
{
    return modelWeight * modelOdds;
}

float rightOdds(float thumbLeft, float palmOdds, float modelOdds)
{
    return geometryOdds(thumbLeft, palmOdds) + modelSay(modelOdds);
}

cv::Point2f apply(const cv::Matx23f &m, cv::Point2f p)
{
    return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

HandBox HandBox::fromPalm(const Palm &palm)
{
    HandBox box;
    box.rotation = uprightRotation(palm.keypoints[0], palm.keypoints[2]);
    const cv::Point2f centre(palm.box.x + palm.box.width / 2, palm.box.y + palm.box.height / 2);
    box.center = centre + turned({0, -palmShift * palm.box.height}, box.rotation);
    box.side = std::max(palm.box.width, palm.box.height) * palmScale;
    return box;
}

HandBox HandBox::fromJoints(const std::array<cv::Point2f, jointCount> &joints)
{
    HandBox box;
    box.rotation = uprightRotation(joints[wristJoint], joints[middleKnuckle]);
    // The joints' extent measured in the hand's own upright frame.
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const cv::Point2f &joint : joints) {
        const cv::Point2f upright = turned(joint, -box.rotation);
        left = std::min(left, upright.x);
        right = std::max(right, upright.x);
        top = std::min(top, upright.y);
        bottom = std::max(bottom, upright.y);
    }
    box.center = turned({(left + right) / 2, (top + bottom) / 2}, box.rotation);
    box.side = std::max(right - left, bottom - top) * jointScale;
    return box;
}

cv::Matx23f HandBox::cropToPicture(int cropSide) const
{
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const float a = side / float(cropSide);
    const cv::Point2f origin = center - turned({side / 2, side / 2}, rotation);
    return {a * c, -a * s, origin.x, a * s, a * c, origin.y};
}

cv::Matx23f HandBox::pictureToCrop(int cropSide) const
{
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const float a = float(cropSide) / side;
    // The inverse of a scaled turn is the opposite turn with the reciprocal scale.
    const cv::Point2f shift = turned(center, -rotation) * a;
    return {a * c, a * s, float(cropSide) / 2 - shift.x, -a * s, a * c, float(cropSide) / 2 - shift.y};
}

cv::Rect2f HandBox::bounds() const
{
    const float half = side / 2 * (std::abs(std::cos(rotation)) + std::abs(std::sin(rotation)));
    return {center.x - half, center.y - half, 2 * half, 2 * half};
}

}
