#pragma once
#include "Support/Environment.h"

#include <pulse/mainloop.h>

#include <mutex>

// The sound library reads the environment (where its configuration, the server and the cookie
// are) in pa_context_new, pa_context_connect and the calls its loop dispatches: our threads make
// those under Environment::lock(), and wait in the loop's poll without it.
namespace SoundLibrary {
// One turn of loop, waiting up to timeoutUs (-1: until something comes). Below 0 once the loop
// failed or was told to quit.
inline int turn(pa_mainloop *loop, int timeoutUs = -1)
{
    {
        const std::lock_guard hold(Environment::lock());
        if (const int prepared = pa_mainloop_prepare(loop, timeoutUs); prepared < 0)
            return prepared;
    }
    if (const int polled = pa_mainloop_poll(loop); polled < 0)
        return polled;
    const std::lock_guard hold(Environment::lock());
    return pa_mainloop_dispatch(loop);
}
} // namespace SoundLibrary
