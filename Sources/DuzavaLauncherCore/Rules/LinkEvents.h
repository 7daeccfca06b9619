#pragma once
#include "PhoneLink/LinkLifecycle.h"
#include "PhoneLink/LinkStateFile.h"

#include <QDateTime>
#include <QList>

#include <limits>

// What one agent tick saw.
struct LinkObservation {
    bool cable = false;        // the configured phone is attached by USB and matches
    bool desk = false;         // the desk app runs
    bool phoneAnswers = false; // the phone app answers on one of its ports
    bool operator==(const LinkObservation &) const = default;
};

namespace LinkEvents {
// The change between the agent's link state and a new observation as link events, at most
// one each of cable, desk and phone, in that order. Reduces nothing itself.
// silentBefore: the ticks in a row the phone app had not answered before this one. After the
// user closed the desk, a phone app that answers again without having been gone that long
// (missesNeeded) was never closed: it is the same app still up, not one the user opened anew,
// so it does not undo the user's close.
[[nodiscard]] QList<LinkLifecycle::Event> derive(const LinkLifecycle::State &life, const LinkObservation &seen,
                                                 const LinkStateFile &file, const QDateTime &now, qint64 phoneMisses,
                                                 bool helperOpenedDeskRecently, qint64 missesNeeded,
                                                 qint64 silentBefore = std::numeric_limits<qint64>::max());
// "cableAttached", "deskClosed(byUser: true)", … as the agent logs them.
[[nodiscard]] QString describe(const LinkLifecycle::Event &event);
// "ZerozEzi.LinkLifecycle.Action.openDesk", …
[[nodiscard]] QString describe(LinkLifecycle::Action action);
}
