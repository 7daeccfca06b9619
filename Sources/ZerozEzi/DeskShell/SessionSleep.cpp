/*
 * Chooses which idle-sleep holds a session takes, system alone or system and display, and
 * recognises those two type names.
 */
#include "SessionSleep.h"

namespace SessionSleep {

QStringList assertionTypes(bool keepDisplay)
{
    if (keepDisplay)
        return {idleAssertionType, displayAssertionType};
    return {idleAssertionType};
}

bool holdsWhileRunning(bool running)
{
    return running;
}

bool isIdleOnly(const QString &type)
{
    return type == idleAssertionType || type == displayAssertionType;
}

} // namespace SessionSleep
