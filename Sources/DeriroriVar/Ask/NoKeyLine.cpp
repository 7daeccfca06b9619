#include "Ask/NoKeyLine.h"

#include "Account/ModelKeyActions.h"
#include "Chat/ChatPlain.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

namespace NoKeyLine {

QString now(SessionStore &session)
{
    // Only a key that was there and went with an unreadable file is told as lost; a route never
    // given its key hears the plain line.
    auto *keys = session.controller<ModelKeyActions>();
    const std::optional<QString> route =
        keys && session.services().secretsFileLost() ? keys->lostOwnRoute() : std::nullopt;
    if (route)
        return ModelKeyActions::lostKeyLine(*route) + QStringLiteral(" 后再问。");
    return ChatPlain::noKeyLine;
}

} // namespace NoKeyLine
