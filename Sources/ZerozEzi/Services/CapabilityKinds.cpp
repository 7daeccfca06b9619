/*
 * Holds the one list of kinds and their words. fromString searches all() through toString, so a
 * kind left out of the list would never parse.
 */
#include "CapabilityKinds.h"

namespace CapabilityKinds {

const QList<CapabilityKind> &all()
{
    static const QList<CapabilityKind> kinds{CapabilityKind::Llm, CapabilityKind::Asr, CapabilityKind::Tts};
    return kinds;
}

QString toString(CapabilityKind kind)
{
    switch (kind) {
    case CapabilityKind::Llm: return QStringLiteral("llm");
    case CapabilityKind::Asr: return QStringLiteral("asr");
    case CapabilityKind::Tts: return QStringLiteral("tts");
    }
    // Reached only with a value outside the enum.
    return {};
}

std::optional<CapabilityKind> fromString(const QString &raw)
{
    for (const CapabilityKind kind : all()) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}
}
