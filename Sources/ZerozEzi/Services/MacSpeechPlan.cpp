/*
 * Settles engine and fallback by one shared test of the id, so the ids that choose Personal are
 * exactly those refused the gateway; an invalid id is never personal.
 */
#include "MacSpeechPlan.h"

#include "Services/CapabilityIds.h"

namespace MacSpeechPlan {

namespace {
bool isPersonal(const QString &itemId)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(itemId); // parse trims
    return parsed.valid && parsed.source == CapabilitySource::Personal;
}
}

Choice choose(const QString &itemId, bool localReady)
{
    if (isPersonal(itemId))
        return Choice::Personal;
    return localReady ? Choice::Local : Choice::Gateway;
}

bool allowsGatewayFallback(const QString &itemId)
{
    return !isPersonal(itemId);
}
}
