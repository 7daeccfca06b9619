/*
 * Resolves the model route from the saved settings and the start key, then sorts the result into
 * none, own key, gateway or account.
 */
#include "Session/AnswerRoute.h"

#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

namespace AnswerRoute {

QCoro::Task<Now> now(SessionStore &store)
{
    // Copied before the co_await, so a settings change during the wait does not reach this call.
    const DeskSettings settings = store.records()->settings();
    const QString key = store.start().apiKey;
    const LLMDefaults::CallRoute route =
        co_await store.services().route().resolveLLM(settings.modelBase, settings.modelName, key, false, std::nullopt);
    if (!route.error.isEmpty())
        co_return Now{};
    // Tested before the system slot, so an own key is reported as OwnKey either way.
    const QString own = ModelClient::ownRoute(route, key);
    if (!own.isEmpty())
        co_return Now{Now::Kind::OwnKey, own, route.base, route.model};
    co_return Now{route.systemSlot ? Now::Kind::Gateway : Now::Kind::Account, QString(), route.base, route.model};
}

}
