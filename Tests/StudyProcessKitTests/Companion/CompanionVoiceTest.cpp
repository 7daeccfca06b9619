/*
 * Checks how the companion's spoken lines are chosen and filled, and which lines from a model are
 * let through. always() replaces the random source with a fixed number, so a pick is known in
 * advance and only the voice's memory of its last line under a key changes the outcome. Greetings,
 * milestones and farewells draw from built-in tables, and fill() puts the counters of a Ctx into a
 * line. acceptLearned() cuts a model reply down to one line and drops it unless its length and
 * wording pass.
 */
#include "Companion/CompanionVoice.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using Ctx = CompanionVoice::Ctx;

namespace {

CompanionVoice::Next always(int value)
{
    return [value](int) { return value; };
}

}

TEST(CompanionVoice, PicksNeverRepeatUnderOneKey)
{
    CompanionVoice voice(always(0));
    const QStringList &lines = CompanionVoice::startLines;
    EXPECT_EQ(voice.start(), lines[0]);
    EXPECT_EQ(voice.start(), lines[1]);
    EXPECT_EQ(voice.start(), lines[0]);
    EXPECT_EQ(voice.start(), lines[1]);
    // Keys keep their own memory.
    EXPECT_EQ(voice.stuck(), CompanionVoice::stuckLines[0]);

    // A source beyond the list is taken modulo its length, and the step past the last line
    // wraps to the first.
    CompanionVoice wrapping(always(13));
    // There are seven start lines: 13 modulo 7 is 6. The second draw hits 6 again, steps to 7 and
    // wraps to 0.
    EXPECT_EQ(wrapping.pick(QStringLiteral("k"), lines), lines[6]);
    EXPECT_EQ(wrapping.pick(QStringLiteral("k"), lines), lines[0]);
    // One line repeats without harm.
    EXPECT_EQ(wrapping.pick(QStringLiteral("one"), {QStringLiteral("x")}), QStringLiteral("x"));
    EXPECT_EQ(wrapping.pick(QStringLiteral("one"), {QStringLiteral("x")}), QStringLiteral("x"));
}

TEST(CompanionVoice, GreetingsFollowTheHour)
{
    struct Case {
        const char *name;
        int hour;
        QStringList greetings;
        bool question;
    };
    const Case cases[] = {
        {"late at 22", 22, CompanionVoice::late, false},
        {"late at 4", 4, CompanionVoice::late, false},
        {"morning at 5", 5, CompanionVoice::morning + CompanionVoice::anytime, true},
        {"day at 17", 17, CompanionVoice::day + CompanionVoice::anytime, true},
        {"evening at 21", 21, CompanionVoice::evening + CompanionVoice::anytime, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int r = 0; r < 10; ++r) {
            CompanionVoice voice(always(r));
            const QString line = voice.greet(c.hour);
            if (!c.question) {
                EXPECT_TRUE(c.greetings.contains(line)) << line.toStdString();
                continue;
            }
            // The first blank parts greeting and question, so a greeting of these hours with a
            // blank of its own would fail here.
            const qsizetype blank = line.indexOf(u' ');
            ASSERT_GT(blank, 0) << line.toStdString();
            EXPECT_TRUE(c.greetings.contains(line.left(blank))) << line.toStdString();
            EXPECT_TRUE(CompanionVoice::prompts.contains(line.mid(blank + 1))) << line.toStdString();
        }
    }
    CompanionVoice voice(always(0));
    EXPECT_EQ(voice.greet(5), QStringLiteral("早上好呀，你来啦！ 今天想学点什么？"));
    EXPECT_EQ(voice.greet(6), QStringLiteral("早安～今天也精神满满！ 先从哪一科开始呀？"));
}

TEST(CompanionVoice, Milestones)
{
    struct Case {
        const char *name;
        Ctx ctx;
        QSet<QString> done;
        std::optional<QString> expected;
    };
    // Order decides, not size: 45 minutes and 3 pages reach several milestones at once, yet min10
    // comes first, and break45 follows only when min10, min20 and min30 are in done. Words count
    // only with at least one page, so 500 words on no page give nothing.
    const Case cases[] = {
        {"nothing yet", {.minutes = 9}, {}, std::nullopt},
        {"ten minutes", {.minutes = 10}, {}, QStringLiteral("min10")},
        {"earlier ones first", {.minutes = 45, .pages = 3}, {}, QStringLiteral("min10")},
        {"break after the minute ones", {.minutes = 45},
         {QStringLiteral("min10"), QStringLiteral("min20"), QStringLiteral("min30")}, QStringLiteral("break45")},
        {"words need a page", {.minutes = 5, .words = 500}, {}, std::nullopt},
        {"words with a page", {.minutes = 5, .pages = 1, .words = 200}, {}, QStringLiteral("words")},
        {"questions", {.questions = 6}, {QStringLiteral("ask3")}, QStringLiteral("ask6")},
        {"all given", {.minutes = 200, .pages = 20, .questions = 20, .words = 900},
         {"min10", "min20", "min30", "pages3", "ask3", "break45", "min60", "pages6", "ask6", "break90", "min120",
          "pages10", "words"},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompanionVoice::nextMilestone(c.ctx, c.done), c.expected);
    }
}

TEST(CompanionVoice, MilestoneAndFarewellLinesFillTheirNumbers)
{
    const Ctx ctx{.minutes = 120, .pages = 4, .questions = 7, .words = 199};
    struct Case {
        const char *key;
        const QStringList *table;
    };
    const Case cases[] = {
        {"min10", &CompanionVoice::minutesLines}, {"min120", &CompanionVoice::minutesLines},
        {"pages3", &CompanionVoice::pagesLines},  {"ask6", &CompanionVoice::asksLines},
        {"break90", &CompanionVoice::breaksLines}, {"words", &CompanionVoice::wordsLines},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // A new voice for each key, because min10 and min120 share a table and memory could move
        // the second one on to another line.
        CompanionVoice voice(always(0));
        EXPECT_EQ(voice.milestone(QString::fromLatin1(c.key), ctx), CompanionVoice::fill(c.table->at(0), ctx));
    }
    CompanionVoice voice(always(0));
    // Words are rounded down to a multiple of 50: 199 becomes 150, and below 273 becomes 250 and
    // 49 becomes 0.
    EXPECT_EQ(voice.milestone(QStringLiteral("words"), ctx), QStringLiteral("这一页内容不少呢，大约 150 个字，一点点看，不着急。"));
    EXPECT_EQ(voice.milestone(QStringLiteral("ask3"), ctx), QStringLiteral("已经问了 7 个问题，爱思考的你真棒！"));
    EXPECT_EQ(voice.farewell(ctx), QStringLiteral("辛苦啦，这次学了 120 分钟，歇一歇吧～"));
    EXPECT_EQ(CompanionVoice::fill(QStringLiteral("{words}/{words}"), {.words = 273}), QStringLiteral("250/250"));
    EXPECT_EQ(CompanionVoice::fill(QStringLiteral("{words}"), {.words = 49}), QStringLiteral("0"));
    // Every built-in line, filled, is one a child may hear.
    EXPECT_EQ(CompanionVoice::allTemplates().size(), 83);
    for (const QString &line : CompanionVoice::allTemplates()) {
        const QString filled = CompanionVoice::fill(line, ctx);
        EXPECT_FALSE(filled.contains(u'{')) << line.toStdString();
        EXPECT_TRUE(CompanionVoice::clean(filled)) << line.toStdString();
    }
}

TEST(CompanionVoice, ModelRequest)
{
    // Counters at zero are left out of the sentence, except the minutes, which appear even as 0;
    // the words are rounded here too.
    const auto [system, user] = CompanionVoice::coachPrompt({.minutes = 12, .pages = 3, .words = 273, .hour = 20});
    EXPECT_TRUE(system.startsWith(QStringLiteral("你是陪孩子学习的温柔伙伴。")));
    EXPECT_TRUE(system.contains(QStringLiteral("不要出现“记录”“检测”“识别”“摄像头”这些词")));
    EXPECT_EQ(user, QStringLiteral("已经学了 12 分钟；翻过 3 页；这一页大约 250 个字；现在是晚上。"));
    EXPECT_EQ(CompanionVoice::coachPrompt({.questions = 2, .hour = 3, .stuck = true}).second,
              QStringLiteral("已经学了 0 分钟；问过 2 个问题；在同一页停了比较久；现在是深夜。"));
    struct Band {
        int hour;
        const char *word;
    };
    // Both ends of each band are tried; late night runs over midnight, from 22 to 4.
    for (const Band b : {Band{5, "早上"}, Band{10, "早上"}, Band{11, "中午"}, Band{13, "中午"}, Band{14, "下午"},
                         Band{17, "下午"}, Band{18, "晚上"}, Band{21, "晚上"}, Band{22, "深夜"}, Band{4, "深夜"}}) {
        EXPECT_EQ(CompanionVoice::band(b.hour), QString::fromUtf8(b.word)) << b.hour;
    }
}

TEST(CompanionVoice, ChecksModelLines)
{
    struct Case {
        const char *name;
        std::optional<QString> reply;
        std::optional<QString> expected;
    };
    // A reply is cut to its first line that is not blank, stripped of blanks and quotes, and then
    // needs 6 to 40 characters, both limits included. After that a subject name, a word such as 记录
    // that the prompt forbids, a link or an address refuses it whole: the result is nullopt, not a
    // shortened line.
    const Case cases[] = {
        {"15 characters in curly quotes", QStringLiteral("“你已经很努力了，继续加油吧，我陪你”"),
         QStringLiteral("你已经很努力了，继续加油吧，我陪你")},
        {"blanks and corner quotes", QStringLiteral("  「慢慢来，一步一步走」 \n"), QStringLiteral("慢慢来，一步一步走")},
        {"first line of three", QStringLiteral("\n\n  加油，你做得很好！\n第二句话在这里呀\n第三句"),
         QStringLiteral("加油，你做得很好！")},
        {"line separator", QStringLiteral("真棒，继续保持哦\u2028后面"), QStringLiteral("真棒，继续保持哦")},
        {"six characters", QStringLiteral("你真的很棒！"), QStringLiteral("你真的很棒！")},
        {"five characters", QStringLiteral("你真棒呀！"), std::nullopt},
        {"forty characters", QString(40, QChar(0x597D)), QString(40, QChar(0x597D))},
        {"forty-one characters", QString(41, QChar(0x597D)), std::nullopt},
        // 33 characters, though 42 UTF-16 units.
        {"emoji count as one each", QString(30, QChar(0x597D)) + QStringLiteral("👍🏽👍🏽👍🏽"),
         QString(30, QChar(0x597D)) + QStringLiteral("👍🏽👍🏽👍🏽")},
        {"a subject", QStringLiteral("数学题做得真认真呀！"), std::nullopt},
        {"a banned word", QStringLiteral("我已经记录下你的努力啦"), std::nullopt},
        {"a link", QStringLiteral("看看 http://x.cn 吧同学"), std::nullopt},
        {"an address", QStringLiteral("写信给 a@b.cn 好吗"), std::nullopt},
        {"nothing", std::nullopt, std::nullopt},
        {"blank", QStringLiteral(" \n\t "), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompanionVoice::acceptLearned(c.reply), c.expected);
    }
    // The two differ in the first character alone, so the check refuses the phrase it begins and
    // not reading as such.
    EXPECT_FALSE(CompanionVoice::clean(QStringLiteral("正在看书")));
    EXPECT_TRUE(CompanionVoice::clean(QStringLiteral("在看书")));
}
