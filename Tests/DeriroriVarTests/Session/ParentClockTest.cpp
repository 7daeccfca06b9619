/*
 * Checks what one tick of the parent clock may change: a timed grant that has run out, and a
 * pairing link whose address has moved. A test writes the stored record, starts the session, sets
 * now and calls gate().tick() itself; the tick compares the new moment with the one before. The
 * results are read from the view's grant counter, the desk's snapshot, change signals and the
 * count of host reads. Much of the checking is that an idle tick leaves these untouched.
 */
#include "ParentSession.h"

#include "Mentor/ParentGate.h"
#include "Parent/ParentClock.h"
#include "Support/Printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// The clock is the test's: ticks run by hand at chosen moments, nothing waits.
class ParentClockTest : public ::testing::Test, protected ParentSession {
protected:
    void startWith(const QString &phase, const QString &phone = {})
    {
        // The record has to be on disk before start(), which takes the phase and the phone from
        // it. A secret goes in only together with a phone.
        record(Json::write(QJsonObject{{QStringLiteral("token"), QStringLiteral("PAIR")},
                                       {QStringLiteral("phase"), phase},
                                       {QStringLiteral("phone"), phone},
                                       {QStringLiteral("secret"), phone.isEmpty() ? QString() : QStringLiteral("S")}}));
        start();
    }
    // Moves the clock without ticking; the gate notices at the next tick().
    void at(int hour, int minute, int second = 0) { now = QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second), Qt::UTC); }
    // Every change notification of the parent panel's state.
    [[nodiscard]] int notifications() const
    {
        // A sum over properties, so a signal shared by two of them counts twice. The tests compare
        // it with 0 or with an earlier sum, where that makes no difference.
        int n = 0;
        for (const auto &spy : spies)
            n += int(spy->count());
        return n;
    }
    void watch()
    {
        const QMetaObject *meta = view().metaObject();
        // Starts at the class's own properties and leaves out inherited ones. Changes made before
        // watch() are not counted.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            spies.push_back(std::make_unique<QSignalSpy>(&view(), meta->property(i).notifySignal()));
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

TEST_F(ParentClockTest, AnHourRunsOutOnceAtTheFirstTickAfterIt)
{
    startWith(QStringLiteral("idle"), QStringLiteral("13812345678"));
    gate().setGrant(ParentFlow::Grant::Hour);
    // Read after the grant, because giving one moves the counter too.
    const qint64 tick = view().parentGrantTick();
    EXPECT_TRUE(snap().autoGrant);
    // An empty snapshot serves as a marker: if it is still empty after a tick, nothing was handed
    // to the desk.
    session->parentDesk().setSnap({}); // to see whether a tick hands over a new snapshot
    watch();

    at(10, 30);
    gate().tick();
    at(10, 59, 59);
    gate().tick();
    EXPECT_EQ(view().parentGrantTick(), tick);
    EXPECT_EQ(snap(), ParentDesk::Snap()); // untouched while the hour runs
    EXPECT_EQ(notifications(), 0);

    at(11, 0, 1);
    gate().tick();
    EXPECT_EQ(view().parentGrantTick(), tick + 1);
    EXPECT_FALSE(snap().autoGrant);
    // The token is back in the snapshot that was emptied above, so the tick handed over a complete
    // new one.
    EXPECT_EQ(snap().token, plain().parentFlow.token);
    EXPECT_EQ(plain().parentFlow.grantPickerLabel(now), QStringLiteral("定时已过"));
    EXPECT_EQ(plain().parentClock, now);

    const int seen = notifications();
    session->parentDesk().setSnap({});
    // The end of the hour lies before both moments of these ticks, so it must not be reported
    // again each second.
    for (int s = 2; s < 6; ++s) {
        at(11, 0, s);
        gate().tick();
    }
    EXPECT_EQ(view().parentGrantTick(), tick + 1);
    EXPECT_EQ(snap(), ParentDesk::Snap());
    EXPECT_EQ(notifications(), seen); // idle ticks wake no observer
}

TEST_F(ParentClockTest, AlwaysNeverRefreshes)
{
    startWith(QStringLiteral("idle"), QStringLiteral("13812345678"));
    watch();
    // Starting reads the hosts for its own needs; from here on the count belongs to the ticks.
    hostReads = 0;
    // Ticks at 11, 14, 17, 20 and 23 o'clock: a grant without an end finds nothing to refresh
    // however much time passes.
    for (int h = 11; h < 24; h += 3) {
        at(h, 0);
        gate().tick();
    }
    EXPECT_EQ(view().parentGrantTick(), 0);
    EXPECT_EQ(notifications(), 0);
    EXPECT_EQ(hostReads, 0); // bound: the pairing link is not looked at
}

TEST(ParentClockLink, FollowsTheAddressWhileTheGateWaits)
{
    struct Case {
        const char *name;
        QString phase;
        QString phone;
        bool listening;
        bool relinks;
    };
    // The first case meets all three conditions: the lan phase, no phone bound, the listener up.
    // Each of the others breaks one of them, and the link then stays as it was.
    const Case cases[] = {
        {"lan, nobody bound, up on 39216", QStringLiteral("lan"), {}, true, true},
        {"lan with a bound phone", QStringLiteral("lan"), QStringLiteral("13812345678"), true, false},
        {"listener down", QStringLiteral("lan"), {}, false, false},
        {"not pairing", QStringLiteral("choose"), {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParentSession s;
        s.hosts = {QStringLiteral("192.168.1.20")};
        s.record(Json::write(QJsonObject{{QStringLiteral("token"), QStringLiteral("PAIR")},
                                         {QStringLiteral("phase"), c.phase},
                                         {QStringLiteral("phone"), c.phone},
                                         {QStringLiteral("secret"), QStringLiteral("S")}}));
        s.start();
        // Sets the listener's state by hand after start(), so the port in the link is the known
        // 39216 and not the one the session got.
        if (c.listening)
            s.gate().notePort(39216);
        else
            s.gate().noteListenFailed(QStringLiteral("down"));
        // Taken after the listener's state is set, so the comparison below shows the tick's effect
        // alone. With the listener down this is the empty link.
        const QString before = s.view().parentLink();
        s.hostReads = 0;
        s.hosts = {QStringLiteral("10.0.0.7")}; // the desk moved to another network
        s.now = s.now.addSecs(1);
        s.gate().tick();
        EXPECT_EQ(s.view().parentLink() != before, c.relinks);
        if (c.relinks) {
            EXPECT_EQ(s.view().parentLink(), ParentGate::pairingURL(QStringLiteral("10.0.0.7"), 39216, QStringLiteral("PAIR")));
            EXPECT_EQ(s.view().parentAddressCaption(), QStringLiteral("局域网地址 10.0.0.7:39216"));
            EXPECT_TRUE(s.view().parentQR());
        }
        // The interfaces are read only while a link can change.
        EXPECT_EQ(s.hostReads > 0, c.phase == QStringLiteral("lan") && c.phone.isEmpty() && c.listening);
    }
}

TEST(ParentClockDecide, ComparesOnlyTheTwoMoments)
{
    ParentFlow flow;
    flow.grant = ParentFlow::Grant::Today;
    const QDateTime end(QDate(2026, 12, 15), QTime(0, 0), Qt::UTC);
    // Midnight at the end of the 14th. The moments in the cases are counted from it.
    flow.grantUntil = end;
    struct Case {
        const char *name;
        QDateTime previous;
        QDateTime now;
        bool changed;
    };
    // A change is reported when the grant held at the previous moment and no longer holds now. The
    // end itself counts as over: from one second before to the end is a change, from the end to
    // five seconds later is not.
    const Case cases[] = {
        {"both before the end", end.addSecs(-2), end.addSecs(-1), false},
        {"across the end", end.addSecs(-1), end, true},
        {"both after", end, end.addSecs(5), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto tick = ParentClock::decide(flow, c.previous, c.now, {}, {}, {});
        // The first field stays false because the link arguments are empty both times; the second
        // carries the grant's change.
        EXPECT_EQ(tick, (ParentClock::Tick{false, c.changed}));
    }
}
