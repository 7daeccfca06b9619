/*
 * Tries the personal key first and the weekly key second, and treats a key of blanks as missing.
 */
#include "Voice/ModelKeyAvailability.h"

#include "Services/CapabilityHub.h"
#include "Support/Text.h"

namespace ModelKeyAvailability {

bool canSend(const QString &personalKey, const QString &weekKey, bool weekValid, const std::optional<CapabilityItem> &llmInEffect)
{
    if (!Text::trimmed(personalKey).isEmpty())
        return true;
    bool r = weekValid && !Text::trimmed(weekKey).isEmpty();
    // With the hub off the catalogue item is not consulted, so the weekly key alone decides.
    if (!CapabilityHub::enabled())
        return r;
    if (llmInEffect)
        r = r && llmInEffect->source != CapabilitySource::Personal;
    return r;
}
}
