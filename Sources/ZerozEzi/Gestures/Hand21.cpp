/*
 * Derives facts about one hand from its stored joints: whether it is tracked, how long its palm
 * is, and whether it pinches, makes a fist, points or lies open. Lengths are compared as ratios to
 * the palm or to another reach of the same hand, so the hand's size in the picture matters little.
 * The pose tests require tracked(), and a pinch takes precedence: fist, pointing and open palm all
 * refuse a pinching hand.
 */
#include "Gestures/Hand21.h"

#include "Capture/UnitSpace.h"
#include "Gestures/MisTouchGate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double usableConfidence = 0.3;
constexpr int leastTrackedJoints = 12;
constexpr double leastPalm = 0.012;
constexpr double fistReach = 1.25;       // palms from the wrist within which every tip lies
constexpr double pointingReach = 1.45;   // palms the index tip must reach
constexpr double curledShare = 0.85;     // of the index reach, for the other three tips
constexpr double openFinger = 1.2;       // tip over PIP distance from the wrist
constexpr int leastOpenFingers = 3;

using J = VisionJointName;

bool inside(const HandJoint &j)
{
    return j.x >= 0 && j.x <= 1 && j.y >= 0 && j.y <= 1;
}

// The enum value is the array index, so the values must stay within 0 and VisionJointNames::count
// - 1, without repeats.
int index(VisionJointName name)
{
    return int(name);
}

}

bool HandJoint::usable() const
{
    return confidence >= usableConfidence && inside(*this);
}

bool HandJoint::visible() const
{
    // A missed joint sits at (0, 0), which is inside the picture, so only the confidence test
    // keeps it from being drawn.
    return confidence > 0 && inside(*this);
}

double HandJoint::distance(const HandJoint &other) const
{
    return std::hypot(x - other.x, y - other.y);
}

std::optional<Hand21> Hand21::fromJoints(const QHash<VisionJointName, HandJoint> &joints, const QString &chirality)
{
    Hand21 hand;
    for (const VisionJointName name : VisionJointNames::allCases()) {
        const auto found = joints.constFind(name);
        if (found == joints.constEnd())
            return std::nullopt;
        hand.m_joints[index(name)] = *found;
    }
    hand.m_chirality = chirality;
    return hand;
}

QHash<VisionJointName, HandJoint> Hand21::joints() const
{
    QHash<VisionJointName, HandJoint> table;
    for (const VisionJointName name : VisionJointNames::allCases())
        table.insert(name, stored(name));
    return table;
}

const HandJoint &Hand21::stored(VisionJointName name) const
{
    return m_joints[index(name)];
}

std::optional<HandJoint> Hand21::joint(VisionJointName name) const
{
    const HandJoint &j = stored(name);
    return j.usable() ? std::optional(j) : std::nullopt;
}

std::optional<HandJoint> Hand21::paintJoint(VisionJointName name) const
{
    const HandJoint &j = stored(name);
    return j.visible() ? std::optional(j) : std::nullopt;
}

double Hand21::between(VisionJointName a, VisionJointName b) const
{
    return stored(a).distance(stored(b));
}

bool Hand21::tracked() const
{
    // Checked on its own because twelve other joints could be usable without it, and the palm and
    // finger reaches start at the wrist. It also counts towards the twelve.
    if (!stored(J::Wrist).usable())
        return false;
    const auto usable = std::count_if(m_joints.begin(), m_joints.end(), [](const HandJoint &j) { return j.usable(); });
    return usable >= leastTrackedJoints;
}

std::optional<double> Hand21::palm() const
{
    if (!stored(J::Wrist).usable())
        return std::nullopt;
    // A middle knuckle that is usable but too close does not fall back to the index knuckle.
    const J reference = stored(J::MiddleMCP).usable() ? J::MiddleMCP : J::IndexMCP;
    if (!stored(reference).usable())
        return std::nullopt;
    const double d = between(J::Wrist, reference);
    // The lower bound keeps pinchRatio from dividing by almost nothing.
    return d > leastPalm ? std::optional(d) : std::nullopt;
}

std::optional<double> Hand21::pinchRatio() const
{
    const auto size = palm();
    if (!size || !stored(J::ThumbTip).usable() || !stored(J::IndexTip).usable())
        return std::nullopt;
    // With a palm of 0.2 and the tips 0.06 apart the ratio is 0.3.
    return between(J::ThumbTip, J::IndexTip) / *size;
}

bool Hand21::pinching() const
{
    return pinching(false, MisTouchGate::pinchEnter);
}

bool Hand21::pinching(bool latched, double enter) const
{
    if (!tracked())
        return false;
    const auto ratio = pinchRatio();
    // A latched hand is judged by the exit limit alone and enter is ignored. With enter at 0.36
    // and a ratio of 0.40, a new hand is not pinching but a latched one still is. The caller must
    // remember the latch, and losing tracking ends the pinch either way.
    return ratio && *ratio < (latched ? MisTouchGate::pinchExit : enter);
}

std::optional<HandJoint> Hand21::pinchPoint() const
{
    // Uses the test without a latch, so a pinch that is only being held between the enter and exit
    // limits has no point here, nor a corner.
    if (!pinching())
        return std::nullopt;
    const HandJoint &thumb = stored(J::ThumbTip);
    const HandJoint &tip = stored(J::IndexTip);
    return HandJoint{(thumb.x + tip.x) / 2, (thumb.y + tip.y) / 2, std::min(thumb.confidence, tip.confidence)};
}

std::optional<HandJoint> Hand21::corner() const
{
    if (!pinching() || fist())
        return std::nullopt;
    return stored(J::IndexTip);
}

bool Hand21::fist() const
{
    // A closed hand whose thumb and index tips touch therefore reads as a pinch, not a fist.
    if (!tracked() || pinching())
        return false;
    const auto size = palm();
    if (!size)
        return false;
    for (const J tip : {J::ThumbTip, J::IndexTip, J::MiddleTip, J::RingTip, J::LittleTip}) {
        // One unusable tip is enough to refuse. With a palm of 0.2, all five tips must lie less
        // than 0.25 from the wrist.
        if (!stored(tip).usable() || !(between(J::Wrist, tip) < fistReach * *size))
            return false;
    }
    return true;
}

// Needs only these three joints, not a tracked hand or a palm. A PIP at 0.2 from the wrist and a
// tip at 0.3 give 1.5; a finger curled back towards the wrist falls below 1.
std::optional<double> Hand21::extensionRatio() const
{
    if (!stored(J::Wrist).usable() || !stored(J::IndexTip).usable() || !stored(J::IndexPIP).usable())
        return std::nullopt;
    const double pip = between(J::Wrist, J::IndexPIP);
    if (!(pip > 0.0001))
        return std::nullopt;
    return between(J::Wrist, J::IndexTip) / pip;
}

bool Hand21::extensionOK() const
{
    const auto ratio = extensionRatio();
    return ratio && *ratio >= MisTouchGate::extensionMinimum;
}

double Hand21::armConfidence() const
{
    // Reads the stored joints whether usable or not, so a missed joint pulls the result to 0
    // instead of being left out.
    return std::min({1.0, stored(J::Wrist).confidence, stored(J::IndexPIP).confidence,
                     stored(J::IndexTip).confidence, stored(J::ThumbTip).confidence});
}

bool Hand21::confidenceOK() const
{
    return armConfidence() >= MisTouchGate::armConfidence;
}

bool Hand21::indexExtended() const
{
    if (!tracked() || pinching())
        return false;
    const auto size = palm();
    if (!size || !stored(J::IndexTip).usable())
        return false;
    const double reach = between(J::Wrist, J::IndexTip);
    if (!(reach > pointingReach * *size))
        return false;
    // The thumb is not tested and may stick out. With a palm of 0.2 the index tip must reach
    // beyond 0.29; if it is at 0.32, the other three must stay under 0.272.
    for (const J tip : {J::MiddleTip, J::RingTip, J::LittleTip}) {
        if (!stored(tip).usable() || !(between(J::Wrist, tip) < curledShare * reach))
            return false;
    }
    return true;
}

bool Hand21::isPointing() const
{
    return indexExtended() && !pinching() && !fist();
}

bool Hand21::fingerExtended(VisionJointName tip, VisionJointName pip) const
{
    if (!stored(tip).usable() || !stored(pip).usable() || !stored(J::Wrist).usable())
        return false;
    // The tiny lower bound avoids dividing by zero. A PIP at 0.2 needs its tip at about 0.24 or
    // farther.
    const double toPip = between(J::Wrist, pip);
    return toPip > 0.000001 && between(J::Wrist, tip) / toPip >= openFinger;
}

bool Hand21::isOpenPalm() const
{
    if (!tracked() || fist() || pinching())
        return false;
    // An unusable finger counts as not extended, so one of the four may be bent or unseen. The
    // thumb has no say.
    const int open = int(fingerExtended(J::IndexTip, J::IndexPIP)) + int(fingerExtended(J::MiddleTip, J::MiddlePIP))
                   + int(fingerExtended(J::RingTip, J::RingPIP)) + int(fingerExtended(J::LittleTip, J::LittlePIP));
    return open >= leastOpenFingers;
}

Hand21 Hand21::mappedToPreview(int rotation, bool flipV, bool flipH) const
{
    // Only positions change; confidence and chirality carry over, even when flipH mirrors the
    // hand.
    Hand21 hand = *this;
    for (HandJoint &j : hand.m_joints) {
        const QPointF shown = UnitSpace::mapped({j.x, j.y}, rotation, flipV, flipH);
        j.x = shown.x();
        j.y = shown.y();
    }
    return hand;
}

const QList<Hand21::Bone> &Hand21::bones()
{
    static const QList<Bone> lines = [] {
        QList<Bone> all;
        const std::array<std::array<J, 4>, 5> fingers{{
            {J::ThumbCMC, J::ThumbMP, J::ThumbIP, J::ThumbTip},
            {J::IndexMCP, J::IndexPIP, J::IndexDIP, J::IndexTip},
            {J::MiddleMCP, J::MiddlePIP, J::MiddleDIP, J::MiddleTip},
            {J::RingMCP, J::RingPIP, J::RingDIP, J::RingTip},
            {J::LittleMCP, J::LittlePIP, J::LittleDIP, J::LittleTip},
        }};
        for (const auto &finger : fingers) {
            // Each finger starts again at the wrist, giving 5 x 4 = 20 lines; the three knuckle
            // links below make 23.
            J from = J::Wrist;
            for (const J to : finger) {
                all.append({from, to});
                from = to;
            }
        }
        all.append({J::IndexMCP, J::MiddleMCP});
        all.append({J::MiddleMCP, J::RingMCP});
        all.append({J::RingMCP, J::LittleMCP});
        return all;
    }();
    return lines;
}
