/*
 * Joins and splits capability identifiers. parse does the checking; make joins its parts
 * unchecked, so its result may still be invalid, as with an empty rest.
 */
#include "CapabilityIds.h"

#include "Support/Text.h"

namespace CapabilityIds {

QString make(CapabilitySource source, const QString &rest)
{
    return CapabilitySources::toString(source) + u':' + rest;
}

ParsedCapabilityId parse(const QString &id)
{
    ParsedCapabilityId parsed;
    const QString text = Text::trimmed(id);
    // Only the first colon splits, so "local:a:b" keeps the rest "a:b".
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        parsed.rest = text;
        return parsed;
    }
    const QString word = Text::trimmed(text.left(colon)).toLower();
    parsed.rest = Text::trimmed(text.mid(colon + 1));
    parsed.source = CapabilitySources::fromString(word);
    // An unknown source or an empty rest stops here with valid still false. For "personal:" the
    // source is already set, which is why sourceOf tests valid before answering.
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
