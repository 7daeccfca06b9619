/*
 * Maps sources to their words and back. fromString compares with toString, so each spelling is
 * written once.
 */
#include "CapabilitySources.h"

namespace CapabilitySources {

QString toString(CapabilitySource source)
{
    switch (source) {
    case CapabilitySource::Local: return QStringLiteral("local");
    case CapabilitySource::System: return QStringLiteral("system");
    case CapabilitySource::Personal: return QStringLiteral("personal");
    }
    return {};
}

std::optional<CapabilitySource> fromString(const QString &raw)
{
    // The match is exact: "Local" gives nullopt, so CapabilityIds::parse lowercases the word
    // first.
    for (const CapabilitySource source : {CapabilitySource::Local, CapabilitySource::System, CapabilitySource::Personal}) {
        if (toString(source) == raw)
            return source;
    }
    return std::nullopt;
}
}
