/*
 * Follows a model's grading reply from raw text to what the pupil reads. parseGrade finds the JSON
 * object, and its results already reflect the score, verdict and short-answer rules that are also
 * tested by themselves. The later tests start from finished GradeItem values and word them for a
 * bubble or a follow-up question. The request text at the end belongs before all this, since it
 * asks the model for the reply.
 */
#include "Chat/ChatPlain.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using ChatPlain::GradeItem;
using ChatPlain::GradeParsed;

namespace {
// The student's text equals the answer, so the checked verdict stays correct and the note gets no
// prefix.
const QString onePage = QStringLiteral(R"({"items":[{"id":"1","student":"A","answer":"A","verdict":"correct","note":"好"}],"score":90,"summary":"不错"})");
const GradeParsed onePageParsed{90, QStringLiteral("不错"), {{QStringLiteral("1"), QStringLiteral("correct"), QStringLiteral("好")}}};
}

TEST(ChatGrade, ParseFindsTheObject)
{
    struct Case { const char *name; QString reply; std::optional<GradeParsed> parsed; };
    // Text around the object is dropped, but an unusable object gives nullopt, not an empty
    // result. Either a list or a summary is enough: score alone is refused, while a summary with
    // an empty list parses. The numeric id 2 is kept as text.
    const Case cases[] = {
        {"bare object", onePage, onePageParsed},
        {"fenced with byte-order mark", QStringLiteral("\uFEFF```json\n") + onePage + QStringLiteral("\n```"), onePageParsed},
        {"prose around", QStringLiteral("批改如下：\n") + onePage + QStringLiteral("\n以上。"), onePageParsed},
        {"no brace", QStringLiteral("看不清这张图"), std::nullopt},
        {"closing before opening", QStringLiteral("} 还有 {"), std::nullopt},
        {"broken JSON", QStringLiteral("{\"items\": [}"), std::nullopt},
        {"neither items nor summary", QStringLiteral(R"({"score": 80})"), std::nullopt},
        {"summary and empty items", QStringLiteral(R"({"summary":"全空","items":[]})"), GradeParsed{{}, QStringLiteral("全空"), {}}},
        {"comment stands in for summary", QStringLiteral(R"({"comment":" 还行 "})"), GradeParsed{{}, QStringLiteral("还行"), {}}},
        {"questions stand in for items, non-objects skipped",
         QStringLiteral(R"({"questions":[3,{"id":2,"result":"对"}]})"),
         GradeParsed{{}, {}, {{QStringLiteral("2"), QStringLiteral("correct"), {}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::parseGrade(c.reply), c.parsed);
    }
}

TEST(ChatGrade, Score)
{
    struct Case { const char *name; QString json; std::optional<int> score; };
    // The range is tested before rounding: 100.4 would round to 100 yet is refused, while 84.5
    // becomes 85. Text gives up its number, so 得分：92.5 becomes 93.
    const Case cases[] = {
        {"integer", QStringLiteral("85"), 85},
        {"fraction rounds down", QStringLiteral("85.4"), 85},
        {"half rounds up", QStringLiteral("84.5"), 85},
        {"text with unit", QStringLiteral(R"("85分")"), 85},
        {"text with label", QStringLiteral(R"("得分：92.5")"), 93},
        {"above 100", QStringLiteral("101"), std::nullopt},
        {"just above 100", QStringLiteral("100.4"), std::nullopt},
        {"negative", QStringLiteral("-3"), std::nullopt},
        {"null", QStringLiteral("null"), std::nullopt},
        {"boolean", QStringLiteral("true"), std::nullopt},
        {"text without digits", QStringLiteral(R"("满分")"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // c.json is spliced in unquoted so that it can be a number, null, true or a quoted string.
        // The summary is needed because an object with score alone does not parse; a refused score
        // leaves the rest usable.
        const auto parsed = ChatPlain::parseGrade(QStringLiteral(R"({"summary":"s","score":)") + c.json + u'}');
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->score, c.score);
    }
}

TEST(ChatGrade, NormalizeVerdict)
{
    struct Case { const char *name; QJsonValue value; const char *verdict; };
    // 不对 contains 对 and 部分正确 contains 正确, so a plain search for the correct words would pass both;
    // the first must be wrong and the second unclear. JSON booleans map directly, but the number 1
    // does not count as true. White space inside a word is ignored, as in 答 错.
    const Case cases[] = {
        {"对", QStringLiteral("对"), "correct"},        {"check mark", QStringLiteral("✓"), "correct"},
        {"Right", QStringLiteral("Right"), "correct"},  {"JSON true", true, "correct"},
        {"对的", QStringLiteral("对的"), "correct"},    {"不对", QStringLiteral("不对"), "wrong"},
        {"times sign", QStringLiteral("×"), "wrong"},   {"capital X", QStringLiteral("X"), "wrong"},
        {"错了", QStringLiteral("错了"), "wrong"},      {"JSON false", false, "wrong"},
        {"答错", QStringLiteral("答 错"), "wrong"},     {"未作答", QStringLiteral("未作答"), "blank"},
        {"empty", QStringLiteral(""), "unclear"},       {"absent", QJsonValue(QJsonValue::Undefined), "unclear"},
        {"部分正确", QStringLiteral("部分正确"), "unclear"}, {"number", 1, "unclear"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::normalizeVerdict(c.value), QString::fromUtf8(c.verdict));
    }
}

// Short answers are compared by the desk, whatever the model said; numbers by their value.
TEST(ChatGrade, CheckedVerdict)
{
    struct Case { const char *name; const char *said; QString student, answer; const char *verdict; };
    // An unreadable or blank student text settles the verdict first, whatever the model said.
    // Next, if both sides reduce to a short form, comparing them replaces the model's word: 3.5
    // and 3.50 match by value, 3.5 and 35 do not. If either side does not reduce, the model's word
    // stands.
    const Case cases[] = {
        {"option with word and case", "wrong", QStringLiteral("选B"), QStringLiteral("b"), "correct"},
        {"different options", "correct", QStringLiteral("A"), QStringLiteral("C"), "wrong"},
        {"unreadable wins", "correct", QStringLiteral("看不清"), QStringLiteral("A"), "unclear"},
        {"blank wins", "wrong", QStringLiteral("（空白）"), QStringLiteral("A"), "blank"},
        {"trailing zero", "wrong", QStringLiteral("3.5"), QStringLiteral("3.50"), "correct"},
        {"integer and decimal", "wrong", QStringLiteral("答案：3"), QStringLiteral("3.0"), "correct"},
        {"decimal point matters", "correct", QStringLiteral("3.5"), QStringLiteral("35"), "wrong"},
        {"long text keeps the model's word", "wrong", QStringLiteral("因为光沿直线传播"), QStringLiteral("光沿直线传播"), "wrong"},
        {"long answer keeps the model's word", "correct", QStringLiteral("B"), QStringLiteral("B 和 D 都可以"), "correct"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::checkedVerdict(QString::fromUtf8(c.said), c.student, c.answer), QString::fromUtf8(c.verdict));
    }
    // The leading 选, the brackets and the letter case fall away, while five letters are too many
    // for a short form.
    EXPECT_EQ(ChatPlain::shortAnswer(QStringLiteral("选 (b)")), QStringLiteral("B"));
    EXPECT_EQ(ChatPlain::shortAnswer(QStringLiteral("ABCDE")), std::nullopt);
}

TEST(ChatGrade, ItemsFromTheModel)
{
    // In this raw literal \n is a JSON escape, which the parser turns into a real line feed. The
    // last note is spliced from 170 characters to run past the length limit.
    const QString reply = QString::fromUtf16(uR"({"items":[
        {"id":"1","student":"A","answer":"B","verdict":"wrong","note":"审题错误"},
        {"id":"2","student":"选B","answer":"b","verdict":"wrong","note":"第一行\n第二行"},
        {"id":"3","student":"看不清","answer":"C","verdict":"correct"},
        {"id":"4","student":"甲","answer":"乙","verdict":"wrong","note":")") + QString(170, u'长') + QStringLiteral(R"("}
    ]})");
    const auto parsed = ChatPlain::parseGrade(reply);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->items.size(), 4);
    // A confirmed wrong verdict puts both answers in front of the model's note. The second item
    // was called wrong by the model, but 选B matches b, so it turns correct and gets no such
    // prefix; its line feed becomes a space.
    EXPECT_EQ(parsed->items[0], (GradeItem{QStringLiteral("1"), QStringLiteral("wrong"), QStringLiteral("你写的是A，应为B。审题错误")}));
    EXPECT_EQ(parsed->items[1], (GradeItem{QStringLiteral("2"), QStringLiteral("correct"), QStringLiteral("第一行 第二行")}));
    EXPECT_EQ(parsed->items[2].verdict, QStringLiteral("unclear"));
    // The limit covers the prefix too: its 10 characters plus 170 would make 180, and the note is
    // cut to 160.
    EXPECT_EQ(parsed->items[3].note.size(), 160);
    EXPECT_TRUE(parsed->items[3].note.startsWith(QStringLiteral("你写的是甲，应为乙。长")));
}

TEST(ChatGrade, BubbleAndFollowUp)
{
    struct NumberCase { const char *id; qsizetype index; const char *shown; };
    // An id of one or two digits is shown as it is. b1, 123 and the empty id fall back to the
    // position plus one, so index 4 shows 5.
    for (const auto &c : {NumberCase{"b1", 4, "5"}, NumberCase{"12", 0, "12"}, NumberCase{"123", 2, "3"}, NumberCase{"", 0, "1"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ChatPlain::gradeNumber({QString::fromUtf8(c.id), QStringLiteral("correct"), {}}, c.index),
                  QString::fromUtf8(c.shown));
    }

    const QList<GradeItem> items = {{QStringLiteral("1"), QStringLiteral("correct"), QString()},
                                    {QStringLiteral("b2"), QStringLiteral("wrong"), QStringLiteral("你写的是A，应为B。")}};
    // Page 0 is shown as 第1张 while page 2 stays 第2张, so the number is not an index plus one. A
    // blank summary adds no line, and the last flag adds the sentence about the link.
    EXPECT_EQ(ChatPlain::formatGradeBubble(0, std::nullopt, QStringLiteral(" \n"), {}, false),
              QStringLiteral("第1张已批改，未出分。\n可以接着问某一题为什么错。"));
    EXPECT_EQ(ChatPlain::formatGradeBubble(2, 85, QStringLiteral(" 总体不错 "), items, true),
              QStringLiteral("第2张已批改，85分。\n总体不错\n各题：\n第1题 对。\n第2题 错。你写的是A，应为B。\n"
                             "可以接着问某一题为什么错。点击链接打开批改网页。"));

    EXPECT_EQ(ChatPlain::gradeFollowAsk({QStringLiteral("3"), QStringLiteral("correct"), QStringLiteral("方法对")}, 0),
              QStringLiteral("请只讲第3题。批改结果是对。方法对?请用两句说出这一题的关键步骤。"));
    EXPECT_EQ(ChatPlain::gradeFollowAsk({QStringLiteral("1"), QStringLiteral("wrong"), QStringLiteral("看错了.")}, 0),
              QStringLiteral("请只讲第1题。批改结果是错。看错了.请说明错在哪一步，并给一个可以接着做的小问题。"));
    // With an empty id the number comes from the index, 1 giving 第2题. The verdict picks the
    // closing request.
    EXPECT_EQ(ChatPlain::gradeFollowAsk({QString(), QStringLiteral("blank"), QString()}, 1),
              QStringLiteral("请只讲第2题。批改结果是未作答。学生还没有做这一题，请给一个解题思路的开头。"));
    EXPECT_EQ(ChatPlain::gradeFollowAsk({QString(), QStringLiteral("unclear"), QStringLiteral("字太小。")}, 0),
              QStringLiteral("请只讲第1题。批改结果是看不清。字太小。?请说明这一题卷面上看不清的地方。"));
}

TEST(ChatGrade, RequestText)
{
    const QString plain = ChatPlain::gradeUser(QString());
    EXPECT_TRUE(plain.startsWith(QStringLiteral("请按你在图上读到的题目逐题批改，不要把整页收成一题。\n每一题按顺序做三步：")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("summary 说明得分原因和主要错在哪里。")));
    EXPECT_EQ(plain.count(u'\n'), 8);
    // The pupil's words are trimmed and put on a line of their own; an empty argument adds no such
    // line.
    EXPECT_EQ(ChatPlain::gradeUser(QStringLiteral(" 只批第一页 ")), plain + QStringLiteral("\n学生补充：只批第一页"));
}
