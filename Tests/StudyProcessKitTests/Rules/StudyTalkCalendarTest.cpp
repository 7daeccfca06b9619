/*
 * Checks how an instant becomes a calendar day or a week start, and which days then list a talk or
 * carry a dot. The zone is an argument of the calls under test, so the tests build their instants
 * with at() in a stated zone and the expected values do not depend on the machine's own zone. Days
 * are compared as yyyy-MM-dd text, week starts as seconds since 1970. The tests share no state.
 */
#include "Rules/StudyTalkCalendar.h"
#include "ZoneTimes.h"
#include "Support/Printers.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(StudyTalkCalendar, DayKeysFollowTheZone)
{
    const double instant = at("2025-03-06T16:00:00", QTimeZone::utc());
    EXPECT_EQ(StudyTalkCalendar::dayKey(instant, utc8), QStringLiteral("2025-03-07"));
    EXPECT_EQ(StudyTalkCalendar::dayKey(instant, QTimeZone::utc()), QStringLiteral("2025-03-06"));
    // 16:00 UTC is midnight at UTC+8, so half a second less must still be March 6 there. Rounding
    // the fraction up to a whole second would give March 7.
    EXPECT_EQ(StudyTalkCalendar::dayKey(instant - 0.5, utc8), QStringLiteral("2025-03-06")) << "the last half second of the day";
    EXPECT_EQ(StudyTalkCalendar::dayKey(0, utc8), QStringLiteral("1970-01-01"));
    // Times before 1970 are negative: -1 is 23:59:59 on the last day of 1969 in UTC.
    EXPECT_EQ(StudyTalkCalendar::dayKey(-1, QTimeZone::utc()), QStringLiteral("1969-12-31"));
}

TEST(StudyTalkCalendar, TalkDays)
{
    const double march5 = at("2025-03-05T09:00:00", utc8);
    const double march6 = at("2025-03-06T21:00:00", utc8);
    struct Case {
        const char *name;
        QJsonObject record;
        const char *day;
    };
    // Read as a number, the text 1741222800 would be 09:00 on March 6 at UTC+8. Expecting March 5
    // shows that it counts as 0 and that started_at takes over.
    const Case cases[] = {
        {"updated wins", {{"updated_at", march6}, {"started_at", march5}}, "2025-03-06"},
        {"updated 0 falls back to started", {{"updated_at", 0}, {"started_at", march5}}, "2025-03-05"},
        {"neither is the day of time 0 in the zone", {}, "1970-01-01"},
        {"a time as text reads as 0", {{"updated_at", "1741222800"}, {"started_at", march5}}, "2025-03-05"},
        {"whole numbers read like doubles", {{"updated_at", qint64(march6)}}, "2025-03-06"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyTalkCalendar::talkDay(c.record, utc8), QString::fromLatin1(c.day));
    }
    const QList<QJsonObject> records{{{"id", "a"}, {"updated_at", march6}}, {{"id", "b"}, {"updated_at", march5}},
                                     {{"id", "c"}, {"updated_at", march6 + 60}}};
    // Record b falls on March 5 and drops out, while a at 21:00 and c at 21:01 stay in their input
    // order.
    const auto on6 = StudyTalkCalendar::talks(QStringLiteral("2025-03-06"), records, utc8);
    ASSERT_EQ(on6.size(), 2);
    EXPECT_EQ(on6[0].value("id").toString(), QStringLiteral("a"));
    EXPECT_EQ(on6[1].value("id").toString(), QStringLiteral("c"));
}

TEST(StudyTalkCalendar, Dots)
{
    const double march7 = at("2025-03-07T10:00:00", utc8);
    const QList<QJsonObject> talks{{{"updated_at", march7}}};
    const QList<QJsonObject> pageOnly{{{"kind", "page"}, {"t", march7}}};
    const QList<QJsonObject> hands{{{"kind", "page"}, {"t", march7}}, {{"kind", "hands"}, {"t", march7 + 60}}};
    const QString day = QStringLiteral("2025-03-07");
    // The first argument picks the source: false looks at events, true at talks. A talk of the
    // same day is passed here as well and must not make a dot.
    EXPECT_FALSE(StudyTalkCalendar::dayHasDot(false, day, talks, pageOnly, utc8)) << "pages make no dot";
    EXPECT_TRUE(StudyTalkCalendar::dayHasDot(false, day, {}, hands, utc8));
    EXPECT_FALSE(StudyTalkCalendar::dayHasDot(false, QStringLiteral("2025-03-08"), talks, hands, utc8));
    EXPECT_TRUE(StudyTalkCalendar::dayHasDot(true, day, talks, {}, utc8));
    EXPECT_FALSE(StudyTalkCalendar::dayHasDot(true, day, {}, hands, utc8)) << "the talks tab ignores events";
}

TEST(StudyTalkCalendar, WeeksStartOnMonday)
{
    struct Case {
        const char *name;
        const char *time;
        const char *monday;
    };
    // A Sunday belongs to the week that began six days earlier, so March 9 gives March 3, and a
    // Monday gives its own midnight.
    const Case cases[] = {
        {"Sunday afternoon", "2025-03-09T15:30:00", "2025-03-03T00:00:00"},
        {"Monday midnight", "2025-03-03T00:00:00", "2025-03-03T00:00:00"},
        {"Monday late", "2025-03-03T23:59:59", "2025-03-03T00:00:00"},
        {"Wednesday across a month", "2025-03-05T08:00:00", "2025-03-03T00:00:00"},
        {"Saturday at new year", "2022-01-01T12:00:00", "2021-12-27T00:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyTalkCalendar::monday(at(c.time, utc8), utc8), at(c.monday, utc8));
    }
    // The same instant falls in another week in another zone: Monday 02:00 at UTC+8 is still
    // Sunday in UTC.
    const double mondayEarly = at("2025-03-10T02:00:00", utc8);
    EXPECT_EQ(StudyTalkCalendar::monday(mondayEarly, utc8), at("2025-03-10T00:00:00", utc8));
    EXPECT_EQ(StudyTalkCalendar::monday(mondayEarly, QTimeZone::utc()), at("2025-03-03T00:00:00", QTimeZone::utc()));
}
