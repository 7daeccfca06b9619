#pragma once
#include "Gestures/Hand21.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <cmath>
#include <optional>

// Upright synthetic hands built from how far each finger reaches: a finger's ratio is its
// wrist-to-tip over wrist-to-PIP distance (1.5 straight, 0.8 curled in). The palm (wrist to
// middle knuckle) is 0.1, and the thumb tip sits `pinch` palms left of the index tip unless
// the hand is a fist.
namespace DrawnHand {

struct Shape {
    double index = 1.5;
    double middle = 1.5;
    double ring = 1.5;
    double little = 1.5;
    double pinch = 0.8;
    bool thumbTucked = false; // thumb tip near the wrist, as in a fist
};
inline constexpr Shape open{};
inline constexpr Shape vSign{1.5, 1.5, 0.8, 0.8};
inline constexpr Shape pointing{1.5, 0.8, 0.8, 0.8};
inline constexpr Shape fist{0.8, 0.8, 0.8, 0.8, 0.8, true};
inline constexpr double palm = 0.1;

using J = VisionJointName;

inline QHash<J, HandJoint> joints(QPointF wrist, Shape s, double confidence = 0.9)
{
    QHash<J, HandJoint> j;
    auto put = [&](J name, QPointF p) { j.insert(name, HandJoint{p.x(), p.y(), confidence}); };
    put(J::Wrist, wrist);
    // Each finger runs straight from the wrist through its knuckle; the PIP is 1.4 palms out.
    auto finger = [&](double dx, J mcp, J pip, J dip, J tip, double ratio) {
        const double length = std::hypot(dx, 1.0);
        const QPointF dir(dx / length, -1.0 / length);
        put(mcp, wrist + dir * palm * length);
        put(pip, wrist + dir * palm * 1.4);
        put(dip, wrist + dir * palm * 1.4 * (1 + ratio) / 2);
        put(tip, wrist + dir * palm * 1.4 * ratio);
    };
    finger(-0.25, J::IndexMCP, J::IndexPIP, J::IndexDIP, J::IndexTip, s.index);
    finger(0.0, J::MiddleMCP, J::MiddlePIP, J::MiddleDIP, J::MiddleTip, s.middle);
    finger(0.2, J::RingMCP, J::RingPIP, J::RingDIP, J::RingTip, s.ring);
    finger(0.4, J::LittleMCP, J::LittlePIP, J::LittleDIP, J::LittleTip, s.little);
    put(J::ThumbCMC, wrist + QPointF(-0.3, -0.3) * palm);
    put(J::ThumbMP, wrist + QPointF(-0.5, -0.5) * palm);
    put(J::ThumbIP, wrist + QPointF(-0.6, -0.7) * palm);
    const QPointF indexTip(j.value(J::IndexTip).x, j.value(J::IndexTip).y);
    put(J::ThumbTip, s.thumbTucked ? wrist + QPointF(-0.6, -0.6) * palm : indexTip - QPointF(s.pinch * palm, 0));
    return j;
}

inline Hand21 hand(QPointF wrist, Shape s = open, const QString &chirality = QStringLiteral("right"))
{
    return *Hand21::fromJoints(joints(wrist, s), chirality);
}

// The same hand with some joints dropped (confidence 0).
inline Hand21 without(QPointF wrist, Shape s, std::initializer_list<J> missing,
                      const QString &chirality = QStringLiteral("right"))
{
    auto j = joints(wrist, s);
    for (const J name : missing)
        j.insert(name, HandJoint{0, 0, 0});
    return *Hand21::fromJoints(j, chirality);
}

}
