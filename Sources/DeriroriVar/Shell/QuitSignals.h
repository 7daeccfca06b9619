#pragma once
#include <functional>

// SIGTERM, SIGINT and SIGHUP (logout and shutdown send them too) no longer end the process on
// the spot: each reaches onSignal on the main thread, through a pipe the handler writes one
// byte to. Installed once; later calls do nothing. Main thread, after the application object.
namespace QuitSignals {
void install(std::function<void(int signal)> onSignal);
}
