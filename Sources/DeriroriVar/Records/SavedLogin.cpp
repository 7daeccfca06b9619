/*
 * Merges a saved sign-in into the settings. The token decides: if it is refused, no other field is
 * touched.
 */
#include "Records/SavedLogin.h"

#include "Records/DeskSettings.h"
#include "Support/Text.h"

bool SavedLogin::applyTo(DeskSettings &settings, bool preferDisk) const
{
    const QString saved = Text::trimmed(token);
    if (saved.isEmpty())
        return false;
    const QString current = Text::trimmed(settings.accountToken);
    if (preferDisk || current.isEmpty())
        settings.accountToken = saved;
    else if (current != saved)
        return false;
    // An e-mail without @ or an empty bind code leaves the settings' own value standing.
    if (email.contains(QLatin1Char('@')))
        settings.accountEmail = email;
    if (!bindCode.isEmpty())
        settings.answerBindCode = bindCode;
    settings.signedIn = !Text::trimmed(settings.accountToken).isEmpty();
    return true;
}
