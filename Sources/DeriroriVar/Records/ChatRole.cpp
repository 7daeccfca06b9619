/*
 * Turns a bubble's role into its stored word and back; reading compares with the words toString()
 * writes, so the match is case-sensitive and other text gives nullopt.
 */
#include "Records/ChatRole.h"

namespace ChatRoles {

QString toString(ChatRole role)
{
    switch (role) {
    case ChatRole::User:
        return QStringLiteral("user");
    case ChatRole::Assistant:
        return QStringLiteral("assistant");
    case ChatRole::Parent:
        return QStringLiteral("parent");
    }
    return QStringLiteral("user");
}

std::optional<ChatRole> fromString(const QString &raw)
{
    for (ChatRole role : {ChatRole::User, ChatRole::Assistant, ChatRole::Parent}) {
        if (raw == toString(role))
            return role;
    }
    return std::nullopt;
}

}
