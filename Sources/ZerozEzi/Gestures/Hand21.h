#pragma once
#include "Gestures/VisionJointNames.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

// One hand joint, normalised to the picture it was found in (origin top-left, y downward).
struct HandJoint {
    double x = 0;
    double y = 0;
    double confidence = 0; // 0 when the detector could not give the joint
    // Confidence >= 0.3 and inside the picture, bounds included; NaN fails.
    [[nodiscard]] bool usable() const;
    // Any confidence above 0 and inside the picture; enough for drawing.
    [[nodiscard]] bool visible() const;
    // Plain Euclidean distance, no aspect correction.
    [[nodiscard]] double distance(const HandJoint &other) const;
    bool operator==(const HandJoint &) const = default;
};

// One detected hand. It always holds all 21 joints; a joint the detector missed sits at (0, 0)
// with confidence 0. Every fact is computed afresh from the joints; callers keep hysteresis.
class Hand21 {
public:
    using Bone = std::pair<VisionJointName, VisionJointName>;

    // No hand unless every one of the 21 names is present; positions are not checked.
    [[nodiscard]] static std::optional<Hand21> fromJoints(const QHash<VisionJointName, HandJoint> &joints,
                                                          const QString &chirality);

    [[nodiscard]] QHash<VisionJointName, HandJoint> joints() const;
    [[nodiscard]] const HandJoint &stored(VisionJointName name) const; // as the detector gave it
    [[nodiscard]] QString chirality() const { return m_chirality; } // "left", "right" or "unknown"

    [[nodiscard]] std::optional<HandJoint> joint(VisionJointName name) const;      // when usable
    [[nodiscard]] std::optional<HandJoint> paintJoint(VisionJointName name) const; // when visible

    // Usable wrist and at least 12 usable joints.
    [[nodiscard]] bool tracked() const;
    // The hand's own length unit: wrist to middle knuckle (index knuckle when the middle one is
    // unusable); none at 0.012 or less.
    [[nodiscard]] std::optional<double> palm() const;
    // Thumb tip to index tip in palms.
    [[nodiscard]] std::optional<double> pinchRatio() const;
    [[nodiscard]] bool pinching() const; // ratio below 0.42
    // Entered below enter, held while latched until the ratio reaches 0.45.
    [[nodiscard]] bool pinching(bool latched, double enter) const;
    // Midway between thumb and index tips of a pinching hand, with the weaker tip's confidence.
    [[nodiscard]] std::optional<HandJoint> pinchPoint() const;
    // The index tip of a pinching hand: the box corner it holds.
    [[nodiscard]] std::optional<HandJoint> corner() const;
    [[nodiscard]] bool fist() const;
    [[nodiscard]] bool indexExtended() const;
    [[nodiscard]] bool isPointing() const;
    [[nodiscard]] bool isOpenPalm() const;
    // Wrist to index tip over wrist to index PIP.
    [[nodiscard]] std::optional<double> extensionRatio() const;
    [[nodiscard]] bool extensionOK() const;
    // The weakest of wrist, index PIP, index tip and thumb tip, at most 1.
    [[nodiscard]] double armConfidence() const;
    [[nodiscard]] bool confidenceOK() const;

    // The hand in the preview's coordinates: clamped, turned clockwise by whole quarter turns,
    // then flipped. Rotation 90 maps (0.2, 0.7) to (0.3, 0.2).
    [[nodiscard]] Hand21 mappedToPreview(int rotation, bool flipV, bool flipH) const;

    // The 23 skeleton lines: each finger from the wrist out, thumb first, then the knuckle row.
    [[nodiscard]] static const QList<Bone> &bones();

    bool operator==(const Hand21 &) const = default;

private:
    Hand21() = default;
    [[nodiscard]] double between(VisionJointName a, VisionJointName b) const;
    [[nodiscard]] bool fingerExtended(VisionJointName tip, VisionJointName pip) const;

    std::array<HandJoint, VisionJointNames::count> m_joints{};
    QString m_chirality;
};
