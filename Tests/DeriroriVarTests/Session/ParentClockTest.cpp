#include "Session/ParentClock.h"
#include "Session/ParentControl.h"

#include "Mentor/ParentGate.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Transport/ParentDesk.h"

#include <gtest/gtest.h>

#include <memory>

// The clock is the test's: ticks run by hand at chosen moments, nothing waits.
class ParentClockTest : public ::testing::Test {
protected:
    ParentControl &start(const QString &phase, const QString &phone = {})
    {
        ParentSeams seams;
        seams.ipv4Hosts = [this] {
            ++hostReads;
            return hosts;
        };
        seams.publish = [this](const ParentView &) { ++publishes; };
        gate = std::make_unique<ParentControl>(env.root(), Clock{[this] { return now; }, [] { return qint64(0); }},
                                               seams, QTimeZone::utc());
        gate->attach(desk);
        ParentRecord record;
        record.token = QStringLiteral("PAIR");
        record.phase = phase;
        record.phone = phone;
        if (!phone.isEmpty())
            record.secret = QStringLiteral("S");
        gate->restore(record);
        return *gate;
    }
    void at(int hour, int minute, int second = 0) { now = QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second), Qt::UTC); }

    TestEnvironment env;
    QDateTime now{QDate(2026, 12, 14), QTime(10, 0), Qt::UTC};
    QStringList hosts{QStringLiteral("192.168.1.20")};
    int hostReads = 0;
    int publishes = 0;
    ParentDesk desk;
    std::unique_ptr<ParentControl> gate;
};

TEST_F(ParentClockTest, AnHourRunsOutOnceAtTheFirstTickAfterIt)
{
    ParentControl &c = start(QStringLiteral("idle"), QStringLiteral("13812345678"));
    c.setGrant(ParentFlow::Grant::Hour);
    const int tick = c.view().grantTick;
    EXPECT_TRUE(desk.snap().autoGrant);
    desk.setSnap({}); // to see whether a tick hands over a new snapshot

    at(10, 30);
    c.tick();
    at(10, 59, 59);
    c.tick();
    EXPECT_EQ(c.view().grantTick, tick);
    EXPECT_EQ(desk.snap(), ParentDesk::Snap()); // untouched while the hour runs

    at(11, 0, 1);
    c.tick();
    EXPECT_EQ(c.view().grantTick, tick + 1);
    EXPECT_FALSE(desk.snap().autoGrant);
    EXPECT_EQ(desk.snap().token, c.flow().token);
    EXPECT_EQ(c.flow().grantPickerLabel(now), QStringLiteral("定时已过"));
    EXPECT_EQ(c.clockTime(), now);

    const int published = publishes;
    desk.setSnap({});
    for (int s = 2; s < 6; ++s) {
        at(11, 0, s);
        c.tick();
    }
    EXPECT_EQ(c.view().grantTick, tick + 1);
    EXPECT_EQ(desk.snap(), ParentDesk::Snap());
    EXPECT_EQ(publishes, published); // idle ticks wake no observer
}

TEST_F(ParentClockTest, AlwaysNeverRefreshes)
{
    ParentControl &c = start(QStringLiteral("idle"), QStringLiteral("13812345678"));
    const int published = publishes;
    for (int h = 11; h < 24; h += 3) {
        at(h, 0);
        c.tick();
    }
    EXPECT_EQ(c.view().grantTick, 0);
    EXPECT_EQ(publishes, published);
    EXPECT_EQ(hostReads, 0); // bound: the pairing link is not looked at
}

TEST_F(ParentClockTest, ThePairingLinkFollowsTheAddressWhileTheGateWaits)
{
    struct Case {
        const char *name;
        QString phase;
        QString phone;
        quint16 port; // 0: listener down
        bool relinks;
    };
    const Case cases[] = {
        {"lan, nobody bound, up on 39216", QStringLiteral("lan"), {}, 39216, true},
        {"lan with a bound phone", QStringLiteral("lan"), QStringLiteral("13812345678"), 39216, false},
        {"listener down", QStringLiteral("lan"), {}, 0, false},
        {"not pairing", QStringLiteral("choose"), {}, 39216, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hosts = {QStringLiteral("192.168.1.20")};
        ParentControl &g = start(c.phase, c.phone);
        if (c.port)
            g.notePort(c.port);
        const QString before = g.view().link;
        hostReads = 0;
        hosts = {QStringLiteral("10.0.0.7")}; // the desk moved to another network
        at(10, 0, 1);
        g.tick();
        EXPECT_EQ(g.view().link != before, c.relinks);
        if (c.relinks) {
            EXPECT_EQ(g.view().link, ParentGate::pairingURL(QStringLiteral("10.0.0.7"), 39216, QStringLiteral("PAIR")));
            EXPECT_EQ(g.view().addressCaption, QStringLiteral("局域网地址 10.0.0.7:39216"));
            EXPECT_FALSE(g.view().qr.isNull());
        }
        // The interfaces are read only while a link can change.
        EXPECT_EQ(hostReads > 0, c.phase == QStringLiteral("lan") && c.phone.isEmpty() && c.port != 0);
    }
}

TEST(ParentClockDecide, ComparesOnlyTheTwoMoments)
{
    ParentFlow flow;
    flow.grant = ParentFlow::Grant::Today;
    const QDateTime end(QDate(2026, 12, 15), QTime(0, 0), Qt::UTC);
    flow.grantUntil = end;
    struct Case {
        const char *name;
        QDateTime previous;
        QDateTime now;
        bool changed;
    };
    const Case cases[] = {
        {"both before the end", end.addSecs(-2), end.addSecs(-1), false},
        {"across the end", end.addSecs(-1), end, true},
        {"both after", end, end.addSecs(5), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto tick = ParentClock::decide(flow, c.previous, c.now, {}, {}, {});
        EXPECT_EQ(tick, (ParentClock::Tick{false, c.changed}));
    }
}
