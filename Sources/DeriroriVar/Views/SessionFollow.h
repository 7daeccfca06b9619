#pragma once
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>

// How a view follows the session QML gives it: what it heard from the old session is let go
// and the new session's notices are wired to the view.
namespace SessionFollow {
// Makes next the held session: view no longer hears the old session's state object (state:
// &SessionStore::records, &SessionStore::sheets …), and each of notices on next's calls react.
// False, with nothing done, when next is held already: there is no change to announce.
template <typename View, typename State, typename... Notices>
[[nodiscard]] bool rebind(View *view, QPointer<SessionStore> &held, SessionStore *next,
                          State *(SessionStore::*state)(), void (View::*react)(), Notices... notices)
{
    if (held == next)
        return false;
    if (held)
        QObject::disconnect((held.data()->*state)(), nullptr, view, nullptr);
    held = next;
    if (next)
        (QObject::connect((next->*state)(), notices, view, react), ...);
    return true;
}
}
