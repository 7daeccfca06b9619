#pragma once
#include <functional>

// SIGTERM, SIGINT and SIGHUP (logout and shutdown send them too) no longer end the process on
// the spot: each reaches onSignal on the main thread, through a pipe the handler writes one
// byte to. Installed once; later calls do nothing. Main thread, after the application object.
namespace QuitSignals {
void install(std::function<void(int signal)> onSignal);
// The X server's end: Qt says so once on the main thread and then ends the process itself, with
// status 1 and none of the desk's quit steps. onEnd runs there first, in its place, and the
// process then ends with status 0. Installed once; later calls do nothing. Main thread.
void installDisplayEnd(std::function<void()> onEnd);
} // namespace QuitSignals
