#pragma once
#include <QList>
#include <QString>
#include <optional>

// The 21 joints in detector order; the text forms equal the lower-camel names ("thumbCMC").
enum class VisionJointName {
    Wrist, ThumbCMC, ThumbMP, ThumbIP, ThumbTip,
    IndexMCP, IndexPIP, IndexDIP, IndexTip,
    MiddleMCP, MiddlePIP, MiddleDIP, MiddleTip,
    RingMCP, RingPIP, RingDIP, RingTip,
    LittleMCP, LittlePIP, LittleDIP, LittleTip,
};

namespace VisionJointNames {
inline constexpr int count = 21;
[[nodiscard]] QString toString(VisionJointName name);
[[nodiscard]] std::optional<VisionJointName> fromString(const QString &raw); // exact, case-sensitive
[[nodiscard]] const QList<VisionJointName> &allCases();
}

// Hashes as its text form.
[[nodiscard]] size_t qHash(VisionJointName name, size_t seed = 0);
