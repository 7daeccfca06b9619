#pragma once

// How the desk's process ends. Some libraries free their state in the process's exit handlers
// under a thread of theirs that still uses it (Qt's sound back end), and a library may hold a
// stream's lock for ever on a thread of its own (the speech library waiting for its service),
// so the process ends without anyone's exit handlers and flushes only its own streams.
namespace ProcessEnd {
// From now on exit() ends the process at once: the desk's own streams flushed, no other exit
// handler run. Exit handlers run newest first, so call again after something registers its
// own. Any thread.
void withoutHandlersFromNowOn();
// Standard output and error flushed, each only when no other thread holds it.
void flushOwnStreams();
// Ends the process with status at once, as the end above does.
[[noreturn]] void endNow(int status);
} // namespace ProcessEnd
