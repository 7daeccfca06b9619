#pragma once
#include "Session/SessionStore.h"

#include <QObject>
#include <QPointer>

#include <tuple>

// How a view follows the session QML gives it: what it heard from the old session is let go
// and the new session's notices are wired to the view.
namespace SessionFollow {
// One state object of the session (&SessionStore::records …), the notices of it a view hears,
// and what the view does on each of them.
template <typename View, typename State, typename... Notices>
struct Hearing {
    State *(SessionStore::*state)();
    void (View::*react)();
    std::tuple<Notices...> notices;
};

template <typename View, typename State, typename... Notices>
[[nodiscard]] Hearing<View, State, Notices...> hear(State *(SessionStore::*state)(), void (View::*react)(),
                                                    Notices... notices)
{
    return {state, react, {notices...}};
}

// Whether T is what hear() makes.
template <typename T>
inline constexpr bool isHearing = false;
template <typename View, typename State, typename... Notices>
inline constexpr bool isHearing<Hearing<View, State, Notices...>> = true;

// Makes next the held session: view hears nothing more from the old session's state objects that
// hearings name, and each hearing's notices on next's state object call its react; two hearings of
// one notice react in the order given. False, with nothing done, when next is held already: there
// is no change to announce.
//   rebind(this, m_session, session, hear(&SessionStore::records, &X::settingsChanged, &RecordsState::settingsChanged),
//          hear(&SessionStore::voice, &X::voiceChanged, &VoiceState::listeningChanged, &VoiceState::speakingChanged))
template <typename View, typename... Hearings>
    requires(sizeof...(Hearings) > 0 && (isHearing<Hearings> && ...))
[[nodiscard]] bool rebind(View *view, QPointer<SessionStore> &held, SessionStore *next, const Hearings &...hearings)
{
    if (held == next)
        return false;
    if (SessionStore *old = held.data())
        (QObject::disconnect((old->*hearings.state)(), nullptr, view, nullptr), ...);
    held = next;
    if (next) {
        const auto wire = [&](const auto &hearing) {
            auto *state = (next->*hearing.state)();
            std::apply([&](auto... notice) { (QObject::connect(state, notice, view, hearing.react), ...); },
                       hearing.notices);
        };
        (wire(hearings), ...);
    }
    return true;
}

// The same for a view that hears one state object with one react:
// rebind(this, m_session, session, &SessionStore::records, &X::changed, &RecordsState::noteChanged).
template <typename View, typename State, typename... Notices>
[[nodiscard]] bool rebind(View *view, QPointer<SessionStore> &held, SessionStore *next,
                          State *(SessionStore::*state)(), void (View::*react)(), Notices... notices)
{
    return rebind(view, held, next, hear(state, react, notices...));
}
}
