#pragma once
#include "Support/MainThread.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

struct xcb_connection_t;

// The desk's own connection to the X server, on a thread of its own, for questions whose
// replies no frame should wait for (the screens, the tray's owner). Qt's connection hands its
// replies to the main thread through its event reader, so a busy or stopped server would hold
// the window. Questions are asked one at a time in the order given, so answers come back in
// that order too; a slow server holds this thread only.
namespace XReplies {

struct Server {
    xcb_connection_t *connection = nullptr; // null when the server cannot be reached
    int screen = 0;                          // the screen the display name points at
};

// Whether this desk runs on an X server at all (elsewhere there is nobody to ask).
[[nodiscard]] bool onX();

// Runs ask on the X thread; the display is the one the desk was started on.
void run(std::function<void(const Server &)> ask);

// Runs ask(server) on the X thread and hands its value to done on the main thread, unless
// context is gone by then (the guard is made here, before the question goes out).
template <typename Ask, typename Done>
void ask(QObject *context, Ask ask, Done done)
{
    run([guard = QPointer<QObject>(context), ask = std::move(ask), done = std::move(done)](const Server &server) mutable {
        auto value = ask(server);
        postToMain(std::move(guard),
                   [done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
    });
}

// Has the cursor library read what it keeps of Qt's own display (its first use asks the server
// about the render and fixes extensions and the picture formats), so that the window's first cursor, set
// on the main thread as the pointer meets it, finds that read. At the start, before any window.
void warmCursors();

// Whether a tray host holds the screen's tray selection ("_NET_SYSTEM_TRAY_S<n>"), as Qt's own
// check on X asks it. X thread.
[[nodiscard]] bool trayOwned(const Server &server);

}
