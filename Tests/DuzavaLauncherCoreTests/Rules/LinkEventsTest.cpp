/*
 * Checks how a remembered link state and a fresh observation become a list of events, and who is
 * held responsible for each opening or closing. The state file, the tick counters and a fixed
 * clock are all passed in, so time windows can be tested with exact offsets. Events are compared
 * as text, which also fixes their wording and their order.
 */
#include "Rules/LinkEvents.h"
#include "Support/Printers.h"

#include <QTimeZone>

#include <limits>

#include <gtest/gtest.h>

namespace {

using Event = LinkLifecycle::Event;
using Presence = LinkLifecycle::PhonePresence;

// now and nowS are the same instant in two forms and must change together, as the file stamps are
// built from nowS and derive gets now.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
const double nowS = 1'800'000'000;

QStringList names(const QList<Event> &events)
{
    QStringList out;
    for (const Event &e : events)
        out.append(LinkEvents::describe(e));
    return out;
}

TEST(LinkEvents, DeriveTurnsChangesIntoEventsInOrder)
{
    struct Case {
        const char *name;
        LinkLifecycle::State life;
        LinkObservation seen;
        LinkStateFile file;
        qint64 misses = 0;
        bool helperRecently = false;
        QStringList expected;
        // The default stands for a phone that has been silent for ever, so a row that leaves it
        // out never looks like an app that simply stayed up.
        qint64 silentBefore = std::numeric_limits<qint64>::max();
    };
    LinkLifecycle::State foreground;
    foreground.phone = Presence::Foreground;
    LinkLifecycle::State background;
    background.phone = Presence::Background;
    LinkLifecycle::State deskUp;
    deskUp.desk = true;
    LinkLifecycle::State waking;
    waking.phoneWakePending = true;
    LinkStateFile autoLaunch;
    autoLaunch.deskLaunchWasAuto = true;
    // The offset is in seconds from now; a negative one lies in the past.
    const auto quitAt = [](double offset) {
        LinkStateFile f;
        f.deskQuitAt = nowS + offset;
        return f;
    };
    // Quit 2 s ago but launched 1 s ago: recent enough, yet the quit belongs to an earlier run of
    // the desk and must not explain this closing.
    LinkStateFile quitBeforeLaunch = quitAt(-2);
    quitBeforeLaunch.deskLaunchedAt = nowS - 1;
    LinkStateFile woke;
    woke.phoneWokeAt = nowS - 10;
    // The user quit the desk; the reducer took the phone app for gone.
    LinkLifecycle::State quit;
    quit.cable = true;
    quit.userClosed = true;

    // A quit stamp counts at 10 s old and no longer at 31 s. Slightly ahead of the clock is
    // tolerated: 0.5 s counts, 1.5 s does not. In the last rows the phone answers again after the
    // user quit the desk: with 0 or 1 silent ticks before, it is the same app still up, and with 2
    // the user opened it anew. Without a quit, even 0 silent ticks count as the user's doing.
    const Case cases[] = {
        {"nothing changed", {}, {}, {}, 0, false, {}},
        {"all three new: cable, desk, phone", {}, {true, true, true}, {}, 0, false,
         {"cableAttached", "deskOpened(byUser: true)", "phoneOpened(byUser: true)"}},
        {"cable out", {true}, {false, false, false}, {}, 0, false, {"cableDetached"}},
        {"desk opened automatically", {}, {false, true, false}, autoLaunch, 0, false, {"deskOpened(byUser: false)"}},
        {"desk opened by the agent lately", {}, {false, true, false}, {}, 0, true, {"deskOpened(byUser: false)"}},
        {"desk quit by the user 10 s ago", deskUp, {}, quitAt(-10), 0, false, {"deskClosed(byUser: true)"}},
        {"quit stamped 0.5 s ahead counts", deskUp, {}, quitAt(0.5), 0, false, {"deskClosed(byUser: true)"}},
        {"quit stamped 1.5 s ahead does not", deskUp, {}, quitAt(1.5), 0, false, {"deskClosed(byUser: false)"}},
        {"quit 31 s ago is old", deskUp, {}, quitAt(-31), 0, false, {"deskClosed(byUser: false)"}},
        {"quit before the last launch is old", deskUp, {}, quitBeforeLaunch, 0, false, {"deskClosed(byUser: false)"}},
        {"phone woken by us", waking, {false, false, true}, {}, 0, false, {"phoneOpened(byUser: false)"}},
        {"phone woken lately per the file", {}, {false, false, true}, woke, 0, false, {"phoneOpened(byUser: false)"}},
        {"one silent tick", foreground, {}, {}, 1, false, {}},
        {"second silent tick", foreground, {}, {}, 2, false, {"phoneGone"}},
        {"a background phone never goes", background, {}, {}, 5, false, {}},
        {"after a quit, the phone app still up", quit, {true, false, true}, {}, 0, false,
         {"phoneOpened(byUser: false)"}, 0},
        {"after a quit, back after one silent tick", quit, {true, false, true}, {}, 0, false,
         {"phoneOpened(byUser: false)"}, 1},
        {"after a quit, gone and opened anew", quit, {true, false, true}, {}, 0, false,
         {"phoneOpened(byUser: true)"}, 2},
        {"no quit: answering on is the user's", {true}, {true, false, true}, {}, 0, false,
         {"phoneOpened(byUser: true)"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The literal 2 is the limit of silent ticks: one miss yields nothing, the second yields
        // phoneGone.
        EXPECT_EQ(names(LinkEvents::derive(c.life, c.seen, c.file, now, c.misses, c.helperRecently, 2, c.silentBefore)),
                  c.expected);
    }
}

TEST(LinkEvents, ActionsAreWrittenWithTheirQualifiedName)
{
    // For an action describe gives the qualified name, unlike the bare names it gives for events.
    EXPECT_EQ(LinkEvents::describe(LinkLifecycle::Action::ClosePhone), "ZerozEzi.LinkLifecycle.Action.closePhone");
}

} // namespace
