#include "CapabilityIds.h"

#include "Support/Text.h"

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
    for (const CapabilitySource source : {CapabilitySource::Local, CapabilitySource::System, CapabilitySource::Personal}) {
        if (toString(source) == raw)
            return source;
    }
    return std::nullopt;
}
}

namespace CapabilityIds {

QString make(CapabilitySource source, const QString &rest)
{
    return CapabilitySources::toString(source) + u':' + rest;
}

ParsedCapabilityId parse(const QString &id)
{
    ParsedCapabilityId parsed;
    const QString text = Text::trimmed(id);
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        parsed.rest = text;
        return parsed;
    }
    const QString word = Text::trimmed(text.left(colon)).toLower();
    parsed.rest = Text::trimmed(text.mid(colon + 1));
    parsed.source = CapabilitySources::fromString(word);
    if (!parsed.source || parsed.rest.isEmpty())
        return parsed;
    switch (*parsed.source) {
    case CapabilitySource::Local:
        parsed.valid = true;
        parsed.engine = parsed.rest;
        break;
    case CapabilitySource::System:
        parsed.cap = CapabilityKinds::fromString(parsed.rest.toLower());
        parsed.valid = parsed.cap.has_value();
        break;
    case CapabilitySource::Personal:
        parsed.valid = true;
        parsed.providerId = parsed.rest;
        break;
    }
    return parsed;
}

std::optional<CapabilitySource> sourceOf(const QString &id)
{
    const ParsedCapabilityId parsed = parse(id);
    return parsed.valid ? parsed.source : std::nullopt;
}
}
