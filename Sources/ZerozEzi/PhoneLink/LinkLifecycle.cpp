/*
 * Works out which side to open or close when the cable, the desk or the phone app changes. reduce
 * copies the state, applies one event to the copy and returns it with the actions to carry out;
 * the caller must keep the returned state for the next event. The pending flags stop a second open
 * request while the first is unanswered, and userClosed holds back opening the other side until a
 * user opens something or the cable is attached again.
 */
#include "LinkLifecycle.h"

namespace LinkLifecycle {

QString toString(PhonePresence p)
{
    switch (p) {
    case PhonePresence::Absent: return QStringLiteral("absent");
    case PhonePresence::Foreground: return QStringLiteral("foreground");
    case PhonePresence::Background: return QStringLiteral("background");
    }
    return {};
}

std::optional<PhonePresence> phonePresenceFromString(const QString &raw)
{
    // Searching through toString keeps both directions on the same names; a new presence must be
    // added to this list too.
    for (auto p : {PhonePresence::Absent, PhonePresence::Foreground, PhonePresence::Background}) {
        if (toString(p) == raw)
            return p;
    }
    return std::nullopt;
}

Result reduce(const State &in, const Event &event)
{
    State s = in;
    QList<Action> actions;
    // Taken from the old state, because some cases set the phone to absent before they need to
    // know. Background counts as up.
    const bool phoneWasUp = in.phone != PhonePresence::Absent;
    using K = Event::Kind;
    switch (event.kind) {
    case K::DeskOpened:
        s.desk = true;
        s.deskOpenPending = false;
        if (event.byUser) {
            s.userClosed = false;
            s.phoneWakePending = false;
        }
        // After a cable attach with both sides down, the phone has already been asked to open, so
        // an automatic DeskOpened does not ask again.
        if (s.cable && s.phone == PhonePresence::Absent && !s.userClosed && !s.phoneWakePending) {
            actions.append(Action::OpenPhone);
            s.phoneWakePending = true;
        }
        break;
    case K::PhoneOpened:
        s.phone = PhonePresence::Foreground;
        s.phoneWakePending = false;
        if (event.byUser) {
            s.userClosed = false;
            s.deskOpenPending = false;
        }
        if (s.cable && !s.desk && !s.userClosed && !s.deskOpenPending) {
            actions.append(Action::OpenDesk);
            s.deskOpenPending = true;
        }
        break;
    case K::DeskClosed:
        s.desk = false;
        s.deskOpenPending = false;
        if (event.byUser) {
            s.userClosed = true;
            s.phone = PhonePresence::Absent;
            if (phoneWasUp)
                actions.append(Action::ClosePhone);
        }
        break;
    case K::CableAttached:
        s.cable = true;
        // A fresh attach forgets an earlier close and any unanswered request, so both sides that
        // are down are asked for anew.
        s.userClosed = false;
        s.deskOpenPending = false;
        s.phoneWakePending = false;
        if (!s.desk) {
            actions.append(Action::OpenDesk);
            s.deskOpenPending = true;
        }
        if (s.phone == PhonePresence::Absent) {
            actions.append(Action::OpenPhone);
            s.phoneWakePending = true;
        }
        break;
    case K::CableDetached:
        s.cable = false;
        s.phoneWakePending = false;
        s.deskOpenPending = false;
        break;
    case K::PhoneGone:
        s.phone = PhonePresence::Absent;
        // Needs a phone that was up, so a repeated PhoneGone does nothing more. Setting userClosed
        // keeps the next automatic event from reopening what was just closed.
        if (s.cable && s.desk && phoneWasUp) {
            actions.append(Action::CloseDesk);
            s.desk = false;
            s.userClosed = true;
        }
        break;
    case K::PhoneBackgrounded:
        // An absent phone stays absent; only a foreground one can move to the background.
        if (s.phone == PhonePresence::Foreground)
            s.phone = PhonePresence::Background;
        break;
    case K::Tick:
        break;
    }
    return {s, actions};
}

} // namespace LinkLifecycle
