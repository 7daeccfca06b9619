/*
 * Picks the menu-bar item's text and symbol from the phone's state, and lets a close or a quit
 * through according to whether a quit was requested.
 */
#include "DeskMenuCopy.h"

namespace DeskMenuCopy {

QString tip(bool phoneUp, bool phoneConnected, bool deskRunning)
{
    // A running phone app outranks the cable state, as in symbol below.
    const QString state = phoneUp ? launched : phoneConnected ? connectedClosed : waiting;
    return deskRunning ? state + QStringLiteral(" · ") + deskSuffix : state;
}

QString symbol(bool phoneUp, bool phoneConnected)
{
    if (phoneUp)
        return QStringLiteral("iphone");
    return phoneConnected ? QStringLiteral("cable.connector") : QStringLiteral("iphone.slash");
}

bool hidesOnClose(bool quitRequested)
{
    return !quitRequested;
}

bool shouldAllowTerminate(bool quitRequested)
{
    return quitRequested;
}

} // namespace DeskMenuCopy
