/*
 * Turns the joints of one detected hand into the palm-relative ratios and pose flags that the box
 * machine reads. points() fills gaps so that hand() can index each joint, and hand() divides
 * distances by palm length, which makes near and far hands comparable. The pinch latch and the
 * last fingertip are kept per id, so calls for one id must come in time order. reset() forgets
 * both.
 */
#include "Gestures/PCHandFeatures.h"

#include "Gestures/Hand21.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using J = VisionJointName;
constexpr double smallestPalm = 0.02;
constexpr double fallbackPalm = 0.04;
constexpr double shortestSpeedDt = 0.001;

double dist(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool isChainRoot(int i)
{
    return i == int(J::ThumbCMC) || i == int(J::IndexMCP) || i == int(J::MiddleMCP) || i == int(J::RingMCP)
        || i == int(J::LittleMCP);
}

}

// A model with no entry in the rules gets ratio scale 1.0, which leaves its pinch ratios
// unchanged.
PCHandFeatures::PCHandFeatures(const GestureRules &rules, const QString &model)
    : m_rules(rules.hand), m_ratioScale(rules.hand.models.value(model, GestureRules::Model{1.0}).ratioScale)
{
}

std::optional<QList<QPointF>> PCHandFeatures::points(const Hand21 &hand)
{
    for (const J needed : {J::Wrist, J::ThumbTip, J::IndexTip, J::MiddleMCP}) {
        if (!hand.stored(needed).visible())
            return std::nullopt;
    }
    const HandJoint &wrist = hand.stored(J::Wrist);
    QList<QPointF> out;
    out.reserve(VisionJointNames::count);
    for (int i = 0; i < VisionJointNames::count; ++i) {
        const HandJoint &j = hand.stored(VisionJointName(i));
        // The wrist comes first and was checked above, so out already holds a point whenever
        // out.last() is read.
        if (j.visible())
            out.append({j.x, j.y});
        else if (isChainRoot(i))
            out.append({wrist.x, wrist.y});
        else
            out.append(out.last());
    }
    return out;
}

QList<double> PCHandFeatures::confidences(const Hand21 &hand)
{
    QList<double> out;
    out.reserve(VisionJointNames::count);
    for (int i = 0; i < VisionJointNames::count; ++i)
        out.append(hand.stored(VisionJointName(i)).confidence);
    return out;
}

std::optional<PCHand> PCHandFeatures::hand(const QString &id, const QList<QPointF> &p, double now)
{
    if (p.size() < VisionJointNames::count)
        return std::nullopt;
    const QPointF wrist = p.at(int(J::Wrist));
    const QPointF tip = p.at(int(J::IndexTip));
    double palm = dist(wrist, p.at(int(J::MiddleMCP)));
    // A hand seen end-on has a very short wrist-to-knuckle length, which would blow up the ratios.
    // Knuckle width replaces it, but never below 0.04: a palm of 0.01 with a width of 0.03 gives
    // 0.04.
    if (palm < smallestPalm)
        palm = std::max(dist(p.at(int(J::IndexMCP)), p.at(int(J::LittleMCP))), fallbackPalm);

    PCHand h;
    h.id = id;
    h.indexTip = tip;
    // Tips 0.03 apart on a palm of 0.10 at scale 1.0 give 0.3.
    h.pinchRatio = dist(p.at(int(J::ThumbTip)), tip) / palm / m_ratioScale;
    const double rIndex = dist(tip, wrist) / palm;
    const double rMiddle = dist(p.at(int(J::MiddleTip)), wrist) / palm;
    const double rRing = dist(p.at(int(J::RingTip)), wrist) / palm;
    const double rLittle = dist(p.at(int(J::LittleTip)), wrist) / palm;

    const bool wasPinching = m_pinchOn.value(id, false);
    // A held pinch lasts until the ratio reaches pinchExit. A new one must pass pinchEnter and
    // also have the index tip far enough from the wrist, so a curled finger cannot start one.
    h.isPinching = wasPinching ? h.pinchRatio < m_rules.pinchExit
                               : h.pinchRatio < m_rules.pinchEnter && rIndex >= m_rules.pinchIndexReachMin;
    m_pinchOn.insert(id, h.isPinching);

    const auto &fist = m_rules.fist;
    // Needs isPinching decided first, because a pinching hand is never a fist.
    h.isFist = rIndex < fist.index && rMiddle < fist.middle && rRing < fist.ring && rLittle < fist.little
        && (rIndex + rMiddle + rRing + rLittle) / 4 <= fist.average && !h.isPinching;
    const auto &two = m_rules.two;
    const bool twoPose = rIndex >= two.indexMin && rMiddle >= two.middleMin && rRing < two.ringMax
        && rLittle < two.littleMax;
    const int extended = int(rIndex >= m_rules.openTipMin) + int(rMiddle >= m_rules.openTipMin)
        + int(rRing >= m_rules.openTipMin) + int(rLittle >= m_rules.openTipMin);
    h.isOpenPalm = !h.isPinching && !h.isFist && !twoPose && extended >= m_rules.openTips;
    h.isTightPinch = h.isPinching && h.pinchRatio < m_rules.pinchTight;

    // The 1 ms floor keeps a repeated timestamp from dividing by zero. A move of 0.05 in 0.1 s
    // gives 0.5.
    if (const auto last = m_last.constFind(id); last != m_last.cend())
        h.tipSpeed = dist(tip, last->tip) / std::max(now - last->t, shortestSpeedDt);
    // Stored after the speed is taken, otherwise the distance would always be zero.
    m_last.insert(id, {now, tip});
    return h;
}

void PCHandFeatures::reset()
{
    m_pinchOn.clear();
    m_last.clear();
}
