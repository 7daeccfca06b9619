/*
 * Pins the prompt texts and length rules that PromptLock, LLMDefaults and TutorLength produce,
 * comparing whole strings so that one changed character fails. A blank saved prompt falls back to
 * the built-in one, while a saved prompt is trimmed and rewritten further if it states a digit
 * range such as 50到80个字. Most cases sit in tables whose row name is added to a failure message.
 */
#include "Chat/LLMDefaults.h"
#include "Chat/PromptLock.h"
#include "Chat/TutorLength.h"
#include "Services/SharedDefaults.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

const QString builtIn100to500 = QStringLiteral(
    "你是zu的苏格拉底伴学导师。\n"
    "不要一次性给出答案。先把题目拆开，一步一步问，一次只问一个问题，等学生答完再往下走。\n"
    "回答简洁，每次的回复在100到500个字之间（至少100、最多500个字），可以是好几句，不要只回一句话。问完就停。\n"
    "只输出要对学生说的话。不要输出思考过程，不要写「我们需要」「系统要求」「字数」这类自言自语或推理提纲。\n"
    "分段换行排版，每段1到3句话，步骤单独成行，不同逻辑部分之间空一行，不要把整道题一次讲完，不要写出最终结果、选项或填空答案。\n"
    "学生要求直接给答案时，也不给，改成下一个该想的问题。");

// Starts with a line break because it is joined directly onto the trimmed prompt, which puts the
// sentence on its own line.
const QString appended =
    QStringLiteral("\n可以写好几句，把字数写到要求的范围里，不要只回一句话。和更短的说法冲突时，以字数为准。");

} // namespace

TEST(PromptLock, BuiltInPromptIsByteExact)
{
    EXPECT_EQ(LLMDefaults::defaultSystemPrompt(100, 500), builtIn100to500);
    const QStringList lines = LLMDefaults::defaultSystemPrompt(30, 60).split(u'\n');
    // ASSERT stops the test here on a wrong count, so at(2) below cannot index past the end of the
    // list.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.at(2), QStringLiteral(
        "回答简洁，每次的回复在30到60个字之间（至少30、最多60个字），可以是好几句，不要只回一句话。问完就停。"));
}

TEST(PromptLock, LengthSentenceWritesNumbersAsGiven)
{
    // Neither compared nor clamped: a swapped pair is written the same way.
    EXPECT_EQ(LLMDefaults::lengthSentence(-3, 1000000), QStringLiteral(
        "回答简洁，每次的回复在-3到1000000个字之间（至少-3、最多1000000个字），可以是好几句，不要只回一句话。问完就停。"));
    EXPECT_EQ(LLMDefaults::lengthSentence(500, 100), QStringLiteral(
        "回答简洁，每次的回复在500到100个字之间（至少500、最多100个字），可以是好几句，不要只回一句话。问完就停。"));
}

TEST(PromptLock, SystemLayer)
{
    // The limits default to 100 and 500, so a row names them just when it differs, as the 80 to
    // 200 row does. They show up in the result for blank prompts; a saved prompt keeps its own
    // numbers.
    struct Case { const char *name; QString saved; QString expected; int minChars = 100; int maxChars = 500; };
    const Case cases[] = {
        {"empty", QString(), builtIn100to500},
        {"only blanks, tabs and line breaks", QStringLiteral(" \t\n\r\n\u3000"), builtIn100to500},
        {"blank with other limits", QStringLiteral("\n"), LLMDefaults::defaultSystemPrompt(80, 200), 80, 200},
        {"no rule: trimmed, short-reply phrase kept, nothing appended",
         QStringLiteral("  你是老师。每次只说一两句，问完就停。\n\n\n\n"),
         QStringLiteral("你是老师。每次只说一两句，问完就停。")},
        {"rule: short phrasing dropped, rule sentence appended",
         QStringLiteral("  你是老师。每次只说一两句，问完就停。回复在50到80个字。\n\n\n\n"),
         QStringLiteral("你是老师。回复在50到80个字。") + appended},
        {"rule already says not one sentence (long form)",
         QStringLiteral("回复在50到80个字，不要只回复一句话。"), QStringLiteral("回复在50到80个字，不要只回复一句话。")},
        {"rule: short question phrases lengthened",
         QStringLiteral("一次只问一个很短的问题。改成下一个该想的短问题。3 到 5 字，不要只回一句话。"),
         QStringLiteral("一次只问一个问题。改成下一个该想的问题。3 到 5 字，不要只回一句话。")},
        {"rule: runs of line breaks become two",
         QStringLiteral("甲\n\n\n\n\n乙\n\n丙\n\n\n丁 10到20字 不要只回一句话"),
         QStringLiteral("甲\n\n乙\n\n丙\n\n丁 10到20字 不要只回一句话")},
        {"no rule: runs of line breaks stay",
         QStringLiteral("甲\n\n\n\n乙"), QStringLiteral("甲\n\n\n\n乙")},
    };
    // In the rule rows, the sentence is appended when the prompt doesn't yet ask for more than one
    // sentence. So 50到80个字 alone gains it, while a prompt already containing 不要只回一句话 or 不要只回复一句话
    // does not get it twice.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptLock::system(c.saved, c.minChars, c.maxChars), c.expected);
    }
}

TEST(PromptLock, SharedLimitsFeedTheDefault)
{
    // Read at run time rather than written as numbers, so the test still holds when the shared
    // limits change.
    const int a = SharedDefaults::companionMinChars();
    const int b = SharedDefaults::companionMaxChars();
    EXPECT_EQ(PromptLock::defaultSystem(), LLMDefaults::defaultSystemPrompt(a, b));
    EXPECT_EQ(PromptLock::system(QStringLiteral(" \n")), PromptLock::defaultSystem());
    EXPECT_EQ(TutorLength::sentence(), LLMDefaults::lengthSentence(a, b));
}

TEST(PromptLock, PreferLengthWithoutRuleKeepsEverything)
{
    // The outer blanks must survive too: without a range, preferLength returns its input
    // untouched, and the trimming seen in SystemLayer belongs to system().
    const QString text = QStringLiteral("  每次只说一两句，问完就停。\n\n\n ");
    EXPECT_EQ(PromptLock::preferLength(text), text);
    EXPECT_EQ(PromptLock::preferLength(QString()), QString());
}

TEST(PromptLock, ContainsRule)
{
    struct Case { const char *name; QString text; bool expected; };
    const Case cases[] = {
        {"plain", QStringLiteral("100到500个字"), true},
        {"blanks, no 个", QStringLiteral("3 到 5 字"), true},
        {"blanks everywhere", QStringLiteral("说80到 200 个 字吧"), true},
        {"line break and ideographic space", QStringLiteral("80\n到\u3000200字"), true},
        {"full-width digits", QStringLiteral("１００到５００个字"), true},
        {"Chinese numerals", QStringLiteral("三到五个字"), false},
        {"no 字", QStringLiteral("100到500个"), false},
        {"empty", QString(), false},
    };
    // A match needs digits on both sides of 到 and a closing 字. 个 is optional, and blanks or line
    // breaks may stand between the parts.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TutorLength::containsRule(c.text), c.expected);
    }
}

TEST(PromptLock, FixedTexts)
{
    EXPECT_EQ(PromptLock::gradeSystem, QStringLiteral("你是zu的纸质作业批改老师。只输出 JSON。"));
    // The emoji is a base character plus a skin tone, four UTF-16 units in all, so cutting or
    // normalising the text would show up here.
    for (const QString &text : {QString(), QStringLiteral(" 甲\n"), QStringLiteral("👍🏽")})
        EXPECT_EQ(PromptLock::stampUser(text), text);
}
