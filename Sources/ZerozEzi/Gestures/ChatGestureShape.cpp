/*
 * Classifies a hand by how far each fingertip lies from the wrist compared with that finger's PIP
 * joint. Being a ratio of two distances, the measure does not depend on how large the hand
 * appears.
 */
#include "ChatGestureShape.h"

#include <cmath>

namespace ChatGestureShape {

using J = VisionJointName;

bool extended(const Hand21 &hand, VisionJointName tip, VisionJointName pip, double ratio)
{
    const auto wrist = hand.joint(J::Wrist);
    const auto t = hand.joint(tip);
    const auto p = hand.joint(pip);
    if (!wrist || !t || !p)
        return false;
    const double toPip = wrist->distance(*p);
    // Guards the division below against a PIP joint lying practically on the wrist.
    if (!(toPip > 0.0001))
        return false;
    return wrist->distance(*t) / toPip > ratio;
}

bool isV(const Hand21 &hand)
{
    if (!hand.tracked() || hand.fist() || hand.pinching())
        return false;
    // An unusable ring or little finger counts as folded here, because extended returns false for
    // missing joints.
    return extended(hand, J::IndexTip, J::IndexPIP, 1.25) && extended(hand, J::MiddleTip, J::MiddlePIP, 1.22)
        && !extended(hand, J::RingTip, J::RingPIP, 1.15) && !extended(hand, J::LittleTip, J::LittlePIP, 1.1);
}

bool isOpenPalm(const Hand21 &hand)
{
    if (!hand.tracked() || hand.fist() || hand.pinching() || isV(hand))
        return false;
    const int out = int(extended(hand, J::IndexTip, J::IndexPIP, 1.2)) + int(extended(hand, J::MiddleTip, J::MiddlePIP, 1.2))
        + int(extended(hand, J::RingTip, J::RingPIP, 1.2)) + int(extended(hand, J::LittleTip, J::LittlePIP, 1.2));
    // Three suffice, so a palm still counts with one finger bent or unseen.
    return out >= 3;
}

bool scrolls(const Hand21 &hand)
{
    return isV(hand) || isOpenPalm(hand);
}

std::optional<double> palmY(const Hand21 &hand)
{
    const auto wrist = hand.joint(J::Wrist);
    const auto tip = hand.joint(J::IndexTip);
    if (!wrist || !tip)
        return std::nullopt;
    const double y = (wrist->y + tip->y) / 2;
    // Keeps a non-finite height out of the scroll arithmetic.
    if (!std::isfinite(y))
        return std::nullopt;
    return y;
}

}
