#pragma once
#include <QString>

// Who listens or speaks for the item in effect: the user's provider, the desk's own engine or
// the service's gateway; and whether a failed attempt may fall back to the gateway.
namespace MacSpeechPlan {
enum class Choice { Personal, Local, Gateway };
// A valid personal id -> Personal, whatever localReady says; else Local when ready.
[[nodiscard]] Choice choose(const QString &itemId, bool localReady);
// False only for a valid personal id: the user's own provider is never swapped silently.
[[nodiscard]] bool allowsGatewayFallback(const QString &itemId);
}
