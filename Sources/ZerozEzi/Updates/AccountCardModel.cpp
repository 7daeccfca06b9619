/*
 * Keeps the sign-in state consistent across its changes: the token is stored trimmed, and
 * switching is set only together with a sign-in, so a switch under way keeps the old token until
 * loginSucceeded replaces it or confirmLogout clears it.
 */
#include "AccountCardModel.h"

#include "Support/Text.h"

AccountCardModel::AccountCardModel(bool signedIn, const QString &token, bool switching)
    : signedIn(signedIn)
    , switching(switching && signedIn)
    , token(Text::trimmed(token))
{
}

void AccountCardModel::beginSwitch()
{
    if (signedIn)
        switching = true;
}

void AccountCardModel::loginSucceeded(const QString &newToken)
{
    token = Text::trimmed(newToken);
    signedIn = !token.isEmpty();
    switching = false;
}

void AccountCardModel::confirmLogout()
{
    token.clear();
    signedIn = false;
    switching = false;
}

QString AccountCardModel::identityLine(bool signedIn, const QString &masked)
{
    if (!signedIn)
        return QStringLiteral("未登录");
    const QString name = Text::trimmed(masked);
    // Only text with an at sign is shown; blank or other text falls through to the plain signed-in
    // line.
    if (name.contains(u'@'))
        return QStringLiteral("当前账号 ") + name;
    return QStringLiteral("当前账号已登录");
}
