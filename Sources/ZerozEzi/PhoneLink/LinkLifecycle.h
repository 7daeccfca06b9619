#pragma once
#include <QList>
#include <QString>
#include <optional>

// Keeps the desk and the phone app in step with the phone's cable: one state, one event in,
// the next state and the actions to carry out. Pure; the launcher and the desk apply it.
namespace LinkLifecycle {

enum class PhonePresence { Absent, Foreground, Background };
[[nodiscard]] QString toString(PhonePresence p);
[[nodiscard]] std::optional<PhonePresence> phonePresenceFromString(const QString &raw);

struct State {
    bool cable = false;
    bool desk = false;
    PhonePresence phone = PhonePresence::Absent;
    bool userClosed = false;       // automatic opening held off
    bool phoneWakePending = false; // openPhone issued, phone not seen yet
    bool deskOpenPending = false;  // openDesk issued, desk not up yet
    bool operator==(const State &) const = default;
};

struct Event {
    enum class Kind { DeskOpened, PhoneOpened, DeskClosed, CableAttached, CableDetached, PhoneGone, PhoneBackgrounded, Tick };
    Kind kind = Kind::Tick;
    bool byUser = false; // for the three opened/closed events
    bool operator==(const Event &) const = default;

    static Event deskOpened(bool byUser) { return {Kind::DeskOpened, byUser}; }
    static Event phoneOpened(bool byUser) { return {Kind::PhoneOpened, byUser}; }
    static Event deskClosed(bool byUser) { return {Kind::DeskClosed, byUser}; }
    static Event cableAttached() { return {Kind::CableAttached}; }
    static Event cableDetached() { return {Kind::CableDetached}; }
    static Event phoneGone() { return {Kind::PhoneGone}; }
    static Event phoneBackgrounded() { return {Kind::PhoneBackgrounded}; }
    static Event tick() { return {Kind::Tick}; }
};

enum class Action { OpenDesk, OpenPhone, CloseDesk, ClosePhone };

struct Result {
    State state;
    QList<Action> actions;
    bool operator==(const Result &) const = default;
};

[[nodiscard]] Result reduce(const State &state, const Event &event);
}
