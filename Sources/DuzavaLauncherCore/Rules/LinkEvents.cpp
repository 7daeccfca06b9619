/*
 * Compares the last known link state with a new observation and turns the differences into events,
 * and gives events and actions their log names. derive only reads its arguments, so the caller
 * must apply the events to its state, or the same difference is reported again on the next tick.
 */
#include "Rules/LinkEvents.h"

namespace LinkEvents {

namespace {
// A close stamped within this many seconds was the user's; the same for a phone wake.
constexpr double recentWindow = 30;
} // namespace

QList<LinkLifecycle::Event> derive(const LinkLifecycle::State &life, const LinkObservation &seen,
                                   const LinkStateFile &file, const QDateTime &now, qint64 phoneMisses,
                                   bool helperOpenedDeskRecently, qint64 missesNeeded, qint64 silentBefore)
{
    using Event = LinkLifecycle::Event;
    using Presence = LinkLifecycle::PhonePresence;
    QList<Event> events;
    if (seen.cable != life.cable)
        events.append(seen.cable ? Event::cableAttached() : Event::cableDetached());
    // The opening counts as the user's only if neither the state file nor the helper claims it.
    if (seen.desk && !life.desk)
        events.append(Event::deskOpened(!file.deskLaunchWasAuto && !helperOpenedDeskRecently));
    else if (!seen.desk && life.desk)
        events.append(Event::deskClosed(file.userQuitRecently(now, recentWindow)));
    if (seen.phoneAnswers && life.phone == Presence::Absent) {
        // With missesNeeded 3, a phone app that was silent for 1 tick after the user's close has
        // stayed up; after 3 silent ticks it counts as opened anew. The default silentBefore is
        // the largest qint64, which rules stayedUp out.
        const bool stayedUp = life.userClosed && silentBefore < missesNeeded;
        const bool byUser = !life.phoneWakePending && !stayedUp && !file.phoneWakeWasAutoRecently(now, recentWindow);
        // The event is sent even when byUser is false, since the state must still learn that the
        // phone app is up.
        events.append(Event::phoneOpened(byUser));
    } else if (!seen.phoneAnswers && life.phone == Presence::Foreground && phoneMisses >= missesNeeded) {
        // Needs missesNeeded silent ticks, so one slow answer does not count as the app going
        // away. Until then no event is sent and the phone stays in the foreground state.
        events.append(Event::phoneGone());
    }
    return events;
}

QString describe(const LinkLifecycle::Event &event)
{
    using Kind = LinkLifecycle::Event::Kind;
    const auto withFlag = [&](const char *name) {
        return QStringLiteral("%1(byUser: %2)").arg(QLatin1String(name), event.byUser ? u"true" : u"false");
    };
    switch (event.kind) {
    case Kind::DeskOpened: return withFlag("deskOpened");
    case Kind::PhoneOpened: return withFlag("phoneOpened");
    case Kind::DeskClosed: return withFlag("deskClosed");
    case Kind::CableAttached: return QStringLiteral("cableAttached");
    case Kind::CableDetached: return QStringLiteral("cableDetached");
    case Kind::PhoneGone: return QStringLiteral("phoneGone");
    case Kind::PhoneBackgrounded: return QStringLiteral("phoneBackgrounded");
    case Kind::Tick: return QStringLiteral("tick");
    }
    return {};
}

QString describe(LinkLifecycle::Action action)
{
    const auto name = [&]() -> QLatin1String {
        switch (action) {
        case LinkLifecycle::Action::OpenDesk: return QLatin1String("openDesk");
        case LinkLifecycle::Action::OpenPhone: return QLatin1String("openPhone");
        case LinkLifecycle::Action::CloseDesk: return QLatin1String("closeDesk");
        case LinkLifecycle::Action::ClosePhone: return QLatin1String("closePhone");
        }
        return QLatin1String();
    }();
    return QStringLiteral("ZerozEzi.LinkLifecycle.Action.") + name;
}

} // namespace LinkEvents
