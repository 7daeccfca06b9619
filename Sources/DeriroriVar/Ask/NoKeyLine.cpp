#include "Ask/NoKeyLine.h"

#include "Account/ModelKeyActions.h"
#include "Chat/ChatPlain.h"
#include "Session/SessionStore.h"

namespace NoKeyLine {

QString now(SessionStore &session)
{
    auto *keys = session.controller<ModelKeyActions>();
    if (const std::optional<QString> route = keys ? keys->lostOwnRoute() : std::nullopt)
        return ModelKeyActions::lostKeyLine(*route) + QStringLiteral(" 后再问。");
    return ChatPlain::noKeyLine;
}

} // namespace NoKeyLine
