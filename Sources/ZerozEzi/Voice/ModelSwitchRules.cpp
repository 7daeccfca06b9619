/*
 * Searches the trimmed name for "deepseek" at any position and in any letter case; an empty name
 * gives "deepseek-chat".
 */
#include "Voice/ModelSwitchRules.h"

#include "Support/Text.h"

namespace ModelSwitchRules {

QString nextAlternateModel(const QString &current)
{
    if (Text::trimmed(current).toLower().contains(QStringLiteral("deepseek")))
        return QStringLiteral("verivazu-9b");
    return QStringLiteral("deepseek-chat");
}
}
