/*
 * Converts joints to their text names and back. One table serves both directions: toString()
 * indexes it by enum value, so its order must match the enum, and fromString() and the hash go
 * through toString().
 */
#include "Gestures/VisionJointNames.h"

#include <array>

namespace VisionJointNames {

QString toString(VisionJointName name)
{
    static const std::array<QString, count> names{
        QStringLiteral("wrist"),     QStringLiteral("thumbCMC"),  QStringLiteral("thumbMP"),
        QStringLiteral("thumbIP"),   QStringLiteral("thumbTip"),  QStringLiteral("indexMCP"),
        QStringLiteral("indexPIP"),  QStringLiteral("indexDIP"),  QStringLiteral("indexTip"),
        QStringLiteral("middleMCP"), QStringLiteral("middlePIP"), QStringLiteral("middleDIP"),
        QStringLiteral("middleTip"), QStringLiteral("ringMCP"),   QStringLiteral("ringPIP"),
        QStringLiteral("ringDIP"),   QStringLiteral("ringTip"),   QStringLiteral("littleMCP"),
        QStringLiteral("littlePIP"), QStringLiteral("littleDIP"), QStringLiteral("littleTip"),
    };
    // at() throws std::out_of_range for a value outside 0 to 20.
    return names.at(int(name));
}

std::optional<VisionJointName> fromString(const QString &raw)
{
    // A linear search that returns the first exact match, or none for unknown text.
    for (const VisionJointName name : allCases()) {
        if (toString(name) == raw)
            return name;
    }
    return std::nullopt;
}

const QList<VisionJointName> &allCases()
{
    // Built once on first use, so the returned reference stays valid for later callers.
    static const QList<VisionJointName> cases = [] {
        QList<VisionJointName> all;
        for (int i = 0; i < count; ++i)
            all.append(VisionJointName(i));
        return all;
    }();
    return cases;
}

}

size_t qHash(VisionJointName name, size_t seed)
{
    return qHash(VisionJointNames::toString(name), seed);
}
