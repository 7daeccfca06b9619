#pragma once
#include "Gestures/Hand21.h"
#include "Gestures/PCHandFeatures.h"

#include <QHash>
#include <cmath>
#include <QList>
#include <QPointF>

// Synthetic upright hands for scripted pictures: the index tip sits where asked, the wrist
// below it, and the pose is set by the pinch ratio and the four fingertip reaches (in palms).
namespace HandScript {

struct Pose {
    double ratio = 0.15; // thumb-to-index distance in palms, before the model's ratio scale
    double index = 1.3;
    double middle = 1.0;
    double ring = 1.0;
    double little = 1.0;
};
inline constexpr Pose pinch{};                           // tight pinch
inline constexpr Pose open{0.8, 1.6, 1.6, 1.6, 1.6};     // open palm
inline constexpr Pose half{0.3, 1.3, 1.0, 1.0, 1.0};     // neither pinching nor open
inline constexpr Pose fist{0.5, 1.0, 1.0, 1.0, 1.0};
inline constexpr double palm = 0.08;

// 21 points in joint order.
inline QList<QPointF> points(QPointF tip, Pose pose, double scale = 1.0)
{
    const QPointF wrist = tip + QPointF(0, pose.index * palm);
    auto up = [&](double dx, double reach) { return wrist + QPointF(dx * palm, -std::sqrt(reach * reach - dx * dx) * palm); };
    QList<QPointF> p(21, wrist);
    p[1] = wrist + QPointF(-0.3 * palm, -0.3 * palm);
    p[2] = wrist + QPointF(-0.5 * palm, -0.5 * palm);
    p[3] = wrist + QPointF(-0.6 * palm, -0.7 * palm);
    p[4] = tip + QPointF(-pose.ratio * scale * palm, 0);
    p[5] = up(-0.25, 1.0);
    p[6] = up(0, (1.0 + pose.index) / 2);
    p[7] = tip;
    p[8] = tip;
    p[9] = wrist + QPointF(0, -palm);
    p[10] = up(0.05, 1.0);
    p[11] = up(0.05, std::max(1.0, pose.middle - 0.1));
    p[12] = up(0.05, pose.middle);
    p[13] = up(0.25, 0.95);
    p[14] = up(0.25, 0.95);
    p[15] = up(0.25, std::max(0.95, pose.ring - 0.1));
    p[16] = up(0.25, pose.ring);
    p[17] = up(0.45, 0.9);
    p[18] = up(0.45, 0.9);
    p[19] = up(0.45, std::max(0.9, pose.little - 0.1));
    p[20] = up(0.45, pose.little);
    return p;
}

inline Hand21 hand(const QList<QPointF> &p, const QString &chirality = QStringLiteral("unknown"), double confidence = 0.9)
{
    QHash<VisionJointName, HandJoint> joints;
    for (int i = 0; i < 21; ++i)
        joints.insert(VisionJointName(i), HandJoint{p.at(i).x(), p.at(i).y(), confidence});
    return *Hand21::fromJoints(joints, chirality);
}

inline Hand21 hand(QPointF tip, Pose pose, const QString &chirality = QStringLiteral("unknown"), double scale = 1.2)
{
    return hand(points(tip, pose, scale), chirality);
}

// The pinch-box machine's view of one hand by letter: P tight pinch, L loose pinch, O open
// palm, W wide (open by ratio), H half (neither pinching nor open).
inline PCHand handOf(char pose, double x, double y)
{
    PCHand h;
    h.indexTip = {x, y};
    switch (pose) {
    case 'P': h.pinchRatio = 0.15; h.isPinching = h.isTightPinch = true; break;
    case 'L': h.pinchRatio = 0.31; h.isPinching = true; break;
    case 'O': h.pinchRatio = 0.8; h.isOpenPalm = true; break;
    case 'W': h.pinchRatio = 0.6; break;
    default: h.pinchRatio = 0.3; break;
    }
    return h;
}

}
