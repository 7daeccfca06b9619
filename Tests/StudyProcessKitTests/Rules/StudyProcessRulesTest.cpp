/*
 * Checks the rules that turn raw study events into what the page shows. They cover paging,
 * choosing an address for the phone, wording durations and day summaries, and cutting time into
 * ten-minute slots that are joined into runs. The rules are called as plain functions on values
 * built here, so no test depends on another or on the current time. Slot starts depend on the time
 * zone passed in, and the zone helpers come from ZoneTimes.h.
 */
#include "Rules/StudyProcessRules.h"
#include "ZoneTimes.h"
#include "Support/Printers.h"

#include <QDateTime>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// Ids count up from 0, so the id of the first event on a page is also its offset in the list.
QList<QJsonObject> numbered(int n)
{
    QList<QJsonObject> out;
    for (int i = 0; i < n; ++i)
        out << QJsonObject{{"id", i}};
    return out;
}

}

TEST(StudyProcessRules, Paging)
{
    struct Case {
        const char *name;
        int total;
        std::optional<qint64> page;
        qint64 expectedPage;
        qint64 pages;
        int first;
        int count;
    };
    // With 20 events a page, 45 events make 3 pages and the last one starts at 40 with 5 left. A
    // requested page is brought into the range from 1 to the page count. An empty list still has
    // one page, so the page number never falls to 0.
    const Case cases[] = {
        {"no page gives the last", 45, std::nullopt, 3, 3, 40, 5},
        {"page 0 gives the first", 45, 0, 1, 3, 0, 20},
        {"page below 0 gives the first", 45, -4, 1, 3, 0, 20},
        {"page 2", 45, 2, 2, 3, 20, 20},
        {"a page past the end gives the last", 45, 9, 3, 3, 40, 5},
        {"exactly two pages", 40, std::nullopt, 2, 2, 20, 20},
        {"no events", 0, std::nullopt, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject page = StudyProcessRules::paginate(numbered(c.total), c.page, StudyProcessRules::pageSize);
        EXPECT_EQ(page.value("page").toInteger(), c.expectedPage);
        EXPECT_EQ(page.value("pages").toInteger(), c.pages);
        EXPECT_EQ(page.value("total").toInteger(), c.total);
        const QJsonArray events = page.value("events").toArray();
        // A wrong size ends the whole test here, which keeps the lookup below from reading a first
        // event that is not there.
        ASSERT_EQ(events.size(), c.count);
        if (c.count)
            EXPECT_EQ(events.first().toObject().value("id").toInt(), c.first);
    }
}

TEST(StudyProcessRules, PhoneAddress)
{
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"loopback first, then the network with a query",
         QStringLiteral("http://127.0.0.1:28771/\nhttp://192.168.1.20:28771/?from=desk&x=1"),
         QStringLiteral("http://192.168.1.20:28771/")},
        {"blank lines and blanks", QStringLiteral("\n\n  http://10.0.0.5:28772/  \r\n"), QStringLiteral("http://10.0.0.5:28772/")},
        {"loopback only", QStringLiteral("http://127.0.0.1:28771/\nhttp://localhost:28771/\nhttp://[::1]:28771/"), QString()},
        {"no address with a host", QStringLiteral("not an address\n/qr.svg"), QString()},
        {"empty", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyProcessRules::phoneURL(c.text), c.expected);
    }
}

TEST(StudyProcessRules, Durations)
{
    struct Case {
        double seconds;
        const char *expected;
    };
    // Seconds are rounded to whole minutes before hours are split off: 3569 s is 59.48 minutes and
    // stays at 59, while 3570 s is 59.5, becomes 60 and reads as one hour. From 30 s on the result
    // is at least one minute, although rounding 0.5 to even would give 0.
    const Case cases[] = {
        {-5, "0 分钟"},        {0, "0 分钟"},       {29, "不到 1 分钟"},   {30, "1 分钟"},
        {1500, "25 分钟"},     {3569, "59 分钟"},   {3570, "1 小时"},      {7200, "2 小时"},
        {3900, "1 小时 5 分钟"}, {5700, "1 小时 35 分钟"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StudyProcessRules::formatDuration(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
}

TEST(StudyProcessRules, DaySummaryLines)
{
    struct Case {
        const char *name;
        QString day;
        QHash<QString, double> parts;
        bool today;
        const char *expected;
    };
    // The total is taken over the parts that are listed: 1800 + 3900 = 5700 s, or 1 hour 35
    // minutes. In the second case 600 + 20 = 620 s gives 10 minutes, so the 9000 s under "night"
    // are neither shown nor added. QHash keeps no order, so the order of the parts in the sentence
    // has to come from the rule. A negative time counts as no study.
    const Case cases[] = {
        {"today with two parts", "2025-03-07", {{"morning", 1800}, {"evening", 3900}}, true,
         "今天学习了 1 小时 35 分钟：上午 30 分钟，晚上 1 小时 5 分钟。"},
        {"another day", "2025-03-07", {{"noon", 600}, {"afternoon", 20}, {"night", 9000}}, false,
         "3月7日学习了 10 分钟：中午 10 分钟，下午 不到 1 分钟。"},
        {"nothing today", "2025-03-07", {}, true, "今天还没有学习。"},
        {"a short key is its own label", "3-7", {{"morning", -10}}, false, "3-7还没有学习。"},
        {"unreadable month and day", "2025-xx-yy", {{"morning", 60}}, false, "0月0日学习了 1 分钟：上午 1 分钟。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyProcessRules::formatStudyLine(c.day, c.parts, c.today), QString::fromUtf8(c.expected));
    }
}

TEST(StudyProcessRules, TenMinuteSlotsFollowTheZone)
{
    // The seconds are dropped with the minutes, and a time exactly on a boundary begins its own
    // slot instead of closing the one before.
    EXPECT_EQ(StudyProcessRules::tenMinuteStart(at("2025-03-07T10:07:59"), utc8), qint64(at("2025-03-07T10:00:00")));
    EXPECT_EQ(StudyProcessRules::tenMinuteStart(at("2025-03-07T10:10:00"), utc8), qint64(at("2025-03-07T10:10:00")));
    // A zone 45 minutes off the hour cuts slots on its own clock: 10:07 there is 04:22 UTC.
    const QTimeZone nepal(5 * 3600 + 45 * 60);
    EXPECT_EQ(StudyProcessRules::tenMinuteStart(at("2025-03-07T10:07:00", nepal), nepal),
              qint64(at("2025-03-07T10:00:00", nepal)));
    // The same moment lands in a different slot under UTC: 10:00 in the nepal zone is 04:15 UTC,
    // but the UTC slot around 04:22 starts at 04:20.
    EXPECT_EQ(StudyProcessRules::tenMinuteStart(at("2025-03-07T10:07:00", nepal), QTimeZone::utc()),
              qint64(at("2025-03-07T04:20:00", QTimeZone::utc())));
}

TEST(StudyProcessRules, HandBucketsJoinIntoRuns)
{
    auto event = [](const char *id, const char *kind, const char *time) {
        return QJsonObject{{"id", id}, {"kind", kind}, {"t", at(time)}};
    };
    // The events are out of order on purpose. By slot they are h1, p0 and p1 at 10:00, h2 at
    // 10:10, h3 at 10:30 and p9 at 10:40. The empty slot at 10:20 breaks the run, which leaves two
    // runs of two slots and one.
    const QList<QJsonObject> events{
        event("h3", "hands", "2025-03-07T10:31:00"), event("p1", "page", "2025-03-07T10:05:00"),
        event("h1", "hands", "2025-03-07T10:02:00"), event("h2", "hands", "2025-03-07T10:12:00"),
        event("p0", "page", "2025-03-07T10:02:00"),  event("p9", "page", "2025-03-07T10:45:00"),
    };
    const auto runs = StudyProcessRules::handsBuckets(events, utc8);
    ASSERT_EQ(runs.size(), 2);
    ASSERT_EQ(runs[0].size(), 2);
    ASSERT_EQ(runs[1].size(), 1);
    const qint64 ten = qint64(at("2025-03-07T10:00:00"));
    // The id is derived from the slot's start, so the same slot keeps its id when events are added
    // to it.
    EXPECT_EQ(runs[0][0].id, QStringLiteral("b%1").arg(ten));
    EXPECT_EQ(runs[0][0].start, ten);
    // The end equals the start of the next slot and so lies just outside this one.
    EXPECT_EQ(runs[0][0].end, ten + 600);
    EXPECT_EQ(runs[0][1].start, ten + 600);
    EXPECT_EQ(runs[1][0].start, ten + 1800);
    // All events of a kept slot, by time and then by id; the page-only slot at 10:40 has none.
    QStringList ids;
    for (const QJsonObject &e : runs[0][0].events)
        ids << e.value("id").toString();
    EXPECT_EQ(ids, (QStringList{"h1", "p0", "p1"}));
}

TEST(StudyProcessRules, SmallRules)
{
    struct Case {
        double value;
        qint64 expected;
    };
    // Halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4; -1.5 goes to -2 by
    // the same rule. Other values go to the nearest whole number.
    for (const Case c : {Case{2.5, 2}, Case{3.5, 4}, Case{-0.5, 0}, Case{-1.5, -2}, Case{12.4, 12}, Case{12.6, 13}})
        EXPECT_EQ(StudyProcessRules::roundHalfEven(c.value), c.expected) << c.value;
    // Idle means that all four flags are false; one true flag, here the last or the first, is
    // enough to end it.
    EXPECT_TRUE(StudyProcessRules::isIdle(false, false, false, false));
    EXPECT_FALSE(StudyProcessRules::isIdle(false, false, false, true));
    EXPECT_FALSE(StudyProcessRules::isIdle(true, false, false, false));
    EXPECT_TRUE(StudyProcessRules::isDeskMaster(false));
    EXPECT_FALSE(StudyProcessRules::isDeskMaster(true));
}
