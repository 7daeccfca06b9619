/*
 * Checks how conversation turns become stored records and how those records are served. note()
 * takes the turns seen so far with a time, filters them, and either updates the record with the
 * same id or adds a new one in front. recordsForPage() returns the result, newest first, and
 * publicTalks() then turns records into the form the page receives. The last test feeds
 * publicTalks() by hand with malformed records that the archive tests do not produce.
 */
#include "Rules/StudyProcessRules.h"
#include "Rules/StudyTalkArchive.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

StudyTalkTurn user(const QString &id, const QString &text)
{
    return {id, QStringLiteral("user"), text, false};
}

// Turns are finished unless a test says otherwise; a streaming turn is one whose text is still
// growing.
StudyTalkTurn assistant(const QString &id, const QString &text, bool streaming = false)
{
    return {id, QStringLiteral("assistant"), text, streaming};
}

}

TEST(StudyTalkArchive, KeepsFinishedTurnsWithText)
{
    StudyTalkArchive archive;
    // Of the three turns only the question survives: a1 is blank once trimmed, and a2 is still
    // streaming.
    archive.note({user("u1", "这道题怎么做？"), assistant("a1", "  \n"), assistant("a2", "先看已知", true)}, 100);
    ASSERT_EQ(archive.recordsForPage().size(), 1);
    const QJsonObject record = archive.recordsForPage().first();
    EXPECT_EQ(record.value("id").toString(), QStringLiteral("u1"));
    EXPECT_EQ(record.value("title").toString(), QStringLiteral("这道题怎么做？"));
    EXPECT_EQ(record.value("started_at").toDouble(), 100);
    EXPECT_EQ(record.value("messages").toArray(),
              (QJsonArray{QJsonObject{{"role", "user"}, {"text", "这道题怎么做？"}}}));

    // Nothing kept: nothing changes.
    archive.note({assistant("a9", "", false), {QStringLiteral("p1"), QStringLiteral("parent"), QStringLiteral("好"), false}}, 200);
    // Still 100 and not 200, because the empty answer and the turn with the role "parent" are both
    // dropped and leave nothing to record.
    EXPECT_EQ(archive.recordsForPage().first().value("updated_at").toDouble(), 100);
}

TEST(StudyTalkArchive, UpdatesAConversationAndAddsNewOnes)
{
    StudyTalkArchive archive;
    const QList<StudyTalkTurn> first{user("u1", "第一问"), assistant("a1", "答一")};
    archive.note(first, 100);
    // The first user turn is again u1, so this finds the existing record. The start time stays at
    // 100 and only the update time moves to 130.
    archive.note(first, 130);
    ASSERT_EQ(archive.recordsForPage().size(), 1);
    EXPECT_EQ(archive.recordsForPage().first().value("started_at").toDouble(), 100);
    EXPECT_EQ(archive.recordsForPage().first().value("updated_at").toDouble(), 130);

    // A new first user turn starts a new record in front; the old one stays.
    archive.note({user("u2", "第二问")}, 140);
    ASSERT_EQ(archive.recordsForPage().size(), 2);
    EXPECT_EQ(archive.recordsForPage().at(0).value("id").toString(), QStringLiteral("u2"));
    // Seen again, the first moves back to the front.
    archive.note(first, 150);
    EXPECT_EQ(archive.recordsForPage().at(0).value("id").toString(), QStringLiteral("u1"));

    // Without a user turn the first kept turn names it, titled "问答".
    StudyTalkArchive answers;
    // A record's id has to come from some turn, so here it is taken from the answer a5.
    answers.note({assistant("a5", "你好")}, 1);
    EXPECT_EQ(answers.recordsForPage().first().value("id").toString(), QStringLiteral("a5"));
    EXPECT_EQ(answers.recordsForPage().first().value("title").toString(), QStringLiteral("问答"));
}

TEST(StudyTalkArchive, KeepsFortyAndCutsTitlesAndTexts)
{
    StudyTalkArchive archive;
    // The time rises with the number, so u1 has the oldest update when the 41st conversation
    // pushes the archive over its limit of 40.
    for (int i = 1; i <= 41; ++i)
        archive.note({user(QStringLiteral("u%1").arg(i), QStringLiteral("问题 %1").arg(i))}, i);
    ASSERT_EQ(archive.recordsForPage().size(), 40);
    EXPECT_EQ(archive.recordsForPage().first().value("id").toString(), QStringLiteral("u41"));
    EXPECT_EQ(archive.recordsForPage().last().value("id").toString(), QStringLiteral("u2")) << "u1 was the stalest";

    StudyTalkArchive cut;
    // The name counts the line break: 10 + 1 + 19 characters. The title turns the break into a
    // space and keeps 28 characters, so the last two are cut off.
    const QString thirty = QStringLiteral("一二三四五六七八九十\n一二三四五六七八九十一二三四五六七八九");
    // The character takes one UTF-16 unit, so the sizes compared below are numbers of characters.
    const QString long5000 = QString(5000, QChar(0x5B57));
    cut.note({user("u", thirty), assistant("a", long5000)}, 1);
    const QJsonObject record = cut.recordsForPage().first();
    const QString title = record.value("title").toString();
    EXPECT_EQ(title, QStringLiteral("一二三四五六七八九十 一二三四五六七八九十一二三四五六七"));
    EXPECT_EQ(record.value("messages").toArray().at(1).toObject().value("text").toString().size(), 4000);
    // Serving must not shorten the title again, so the 28 characters pass through unchanged.
    const QJsonObject served = StudyProcessRules::publicTalks(cut.recordsForPage()).first();
    EXPECT_EQ(served.value("title").toString(), title) << "served whole";
}

TEST(StudyProcessRules, PublicTalks)
{
    // In the first record the blank answer and the number 5 as text are dropped, so count is 2 and
    // not 4. The "parent" turn stays but is served as "assistant"; the archive itself would have
    // refused it. The second record has wrong or missing types throughout: the id 9 is not a
    // string and becomes empty, "soon" is no number and becomes 0, and the empty title becomes
    // "问答".
    const QList<QJsonObject> records{
        {{"id", "u1"},
         {"title", " 一道\n题 "},
         {"started_at", 10.5},
         {"updated_at", 20.5},
         {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"text", "  问  "}},
                                 QJsonObject{{"role", "parent"}, {"text", "家长说"}},
                                 QJsonObject{{"role", "assistant"}, {"text", " \n "}},
                                 QJsonObject{{"role", "user"}, {"text", 5}}}}},
        {{"id", 9}, {"title", ""}, {"started_at", "soon"}},
    };
    const QList<QJsonObject> talks = StudyProcessRules::publicTalks(records);
    ASSERT_EQ(talks.size(), 2);
    EXPECT_EQ(talks[0], (QJsonObject{{"id", "u1"},
                                     {"title", "一道 题"},
                                     {"started_at", 10.5},
                                     {"updated_at", 20.5},
                                     {"count", 2},
                                     {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"text", "问"}},
                                                             QJsonObject{{"role", "assistant"}, {"text", "家长说"}}}}}));
    EXPECT_EQ(talks[1], (QJsonObject{{"id", ""}, {"title", "问答"}, {"started_at", 0}, {"updated_at", 0},
                                     {"count", 0}, {"messages", QJsonArray{}}}));
    // The 45 copies share one id and still count separately: the limit of 40 cuts the list and
    // nothing is merged.
    EXPECT_EQ(StudyProcessRules::publicTalks(QList<QJsonObject>(45, records[1])).size(), 40);
}
