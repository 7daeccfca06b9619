#pragma once

// Starts the installed desk at login (an XDG autostart entry) and switches the launcher
// agent's own login start off. Main thread.
namespace DeskLoginLaunch {
// Registers the login start when the rules allow, then retires the launcher's.
void ensureDefault();
}
