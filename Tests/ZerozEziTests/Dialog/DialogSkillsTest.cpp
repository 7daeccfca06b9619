#include "Dialog/DialogSkills.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

using DialogSkills::Action;

namespace {

std::optional<Action> act(const char *skill, const char *arg = "")
{
    return Action{QString::fromLatin1(skill), QString::fromLatin1(arg)};
}

TEST(DialogSkillsNormalize, PunctuationCaseAndPoliteWords)
{
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"only blanks and punctuation", QStringLiteral(" ，。！？!?,.、~…：:；;“”\"'‘’（）()《》<>【】[]—- \t\n\u3000"), QString()},
        {"prefix pass then suffix pass", QStringLiteral("请帮我把字号调大一点吧"), QStringLiteral("字号调大一点")},
        {"polite prefix alone is kept", QStringLiteral("请"), QStringLiteral("请")},
        {"polite suffix alone is kept", QStringLiteral("吧"), QStringLiteral("吧")},
        {"thanks alone is kept", QStringLiteral("谢谢"), QStringLiteral("谢谢")},
        {"ascii and full-width lowered", QStringLiteral("ＯＫ! API Key"), QStringLiteral("ｏｋapikey")},
        {"one suffix pass per cycle, cycles repeat", QStringLiteral("好啊"), QStringLiteral("好")},
        {"了 after 太长", QStringLiteral("太长了！"), QStringLiteral("太长")},
        {"一下 inside stays", QStringLiteral("批改一下这一页的作业"), QStringLiteral("批改一下这一页的作业")},
        {"cycles until nothing changes", QStringLiteral("那就请把它换成极简吧谢谢"), QStringLiteral("它换成极简")},
        {"可以的 shrinks to 的", QStringLiteral("可以的"), QStringLiteral("的")},
        {"emoji kept whole", QStringLiteral("请👍🏽"), QStringLiteral("👍🏽")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialogSkills::normalize(c.input), c.expected);
    }
}

// The order of the checks is behaviour: each row names the step that should decide.
TEST(DialogSkillsRoute, Sentences)
{
    struct Case {
        const char *name;
        QString sentence;
        std::optional<Action> expected = {};
        bool tipPending = false;
    };
    const Case cases[] = {
        {"empty", QString()},
        {"text size first", QStringLiteral("请帮我把字号调大一点吧"), act("text_size", "up")},
        {"15 characters are never a command", QStringLiteral("以后都用极简风格来回答我的问题"), std::nullopt},
        {"14 characters can be", QStringLiteral("以后都用极简风格回答我的问题"), act("style", "minimal")},
        {"yes to a pending tip", QStringLiteral("好的"), act("accept"), true},
        {"yes without a tip falls through", QStringLiteral("好的")},
        {"ok is lowered", QStringLiteral("OK"), act("accept"), true},
        {"好啊 is 好", QStringLiteral("好啊"), act("accept"), true},
        {"gesture missed", QStringLiteral("刚才没框上"), act("gesture_label", "missed")},
        {"gesture false through normalised entry", QStringLiteral("刚才误触了吧"), act("gesture_label", "false")},
        {"help", QStringLiteral("你能做什么？"), act("help")},
        {"version word", QStringLiteral("现在什么版本"), act("version")},
        {"model question beats question markers", QStringLiteral("现在用的什么模型"), act("version")},
        {"version comparison is a question", QStringLiteral("现在的版本和之前有什么区别")},
        {"styles list", QStringLiteral("换个风格"), act("styles")},
        {"question marker stops", QStringLiteral("这道题为什么")},
        {"吗 stops", QStringLiteral("可以用极简吗")},
        {"english how-to-say is vocabulary", QStringLiteral("英文怎么说")},
        {"reply in english", QStringLiteral("用英文回答"), act("set_language", "en")},
        {"back to chinese", QStringLiteral("切回中文"), act("set_language", "zh")},
        {"both languages", QStringLiteral("中文和英文都要"), act("set_language", "both")},
        {"english lower", QStringLiteral("english"), act("set_language", "en")},
        {"English upper", QStringLiteral("English"), act("set_language", "en")},
        {"translate my speech", QStringLiteral("把我说的翻译成英文"), act("translate", "1")},
        {"translate off", QStringLiteral("关闭翻译"), act("translate", "0")},
        {"content translation is no command", QStringLiteral("把这句翻译成英文")},
        {"answer", QStringLiteral("我要答案"), act("answer")},
        {"grade phrase", QStringLiteral("批改这一页"), act("grade")},
        {"grade by 批改 within 10", QStringLiteral("批改一下这一页的作业"), act("grade")},
        {"批一下 is not in any list", QStringLiteral("批一下")},
        {"minimal with change cue", QStringLiteral("以后用极简风格回答"), act("style", "minimal")},
        {"minimal without cue", QStringLiteral("极简")},
        {"detailed", QStringLiteral("换成详细讲解"), act("style", "detailed")},
        {"socratic needs no cue", QStringLiteral("苏格拉底"), act("style", "socratic")},
        {"free length", QStringLiteral("不限字数"), act("length", "free")},
        {"normal length", QStringLiteral("恢复标准长度"), act("length", "normal")},
        {"short exact", QStringLiteral("短一点"), act("length", "short")},
        {"short standing", QStringLiteral("以后回答短一点"), act("length", "short")},
        {"long standing", QStringLiteral("以后回答长一点"), act("length", "long")},
        {"long alone", QStringLiteral("长一点")},
        {"太长了", QStringLiteral("太长了"), act("length", "short")},
        {"animation", QStringLiteral("用动画讲"), act("animation")},
        {"animation with verb", QStringLiteral("给我做个动画"), act("animation")},
        {"mindmap", QStringLiteral("画个思维导图"), act("mindmap")},
        {"plain", QStringLiteral("没听懂"), act("plain")},
        {"plain exact", QStringLiteral("还是不懂"), act("plain")},
        {"undo", QStringLiteral("换回去"), act("undo")},
        {"system model", QStringLiteral("用系统模型"), act("system_model")},
        {"key prompt through lowered API Key", QStringLiteral("怎样填 API Key"), act("key_prompt")},
        {"tips off", QStringLiteral("不要提示了"), act("tips", "off")},
        {"tips on", QStringLiteral("打开提示"), act("tips", "on")},
        {"ordinary question", QStringLiteral("三角形内角和")},
        {"来吧 is 来", QStringLiteral("来吧"), std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialogSkills::route(c.sentence, c.tipPending), c.expected);
    }
}

TEST(DialogSkillsRoute, GestureLabelLengthCapAndOrder)
{
    EXPECT_EQ(DialogSkills::gestureLabel(QStringLiteral("误触")), QStringLiteral("false"));
    EXPECT_EQ(DialogSkills::gestureLabel(QStringLiteral("没框上也误触")), QStringLiteral("missed")); // missed tried first
    EXPECT_EQ(DialogSkills::gestureLabel(QStringLiteral("一二三四五六七八九十一误触")), std::nullopt); // 13
    EXPECT_EQ(DialogSkills::gestureLabel(QStringLiteral("一二三四五六七八九十误触")), QStringLiteral("false")); // 12
}

TEST(DialogSkillsTables, StyleAndLengthFallbacks)
{
    EXPECT_EQ(DialogSkills::style(QStringLiteral("minimal")).label, QStringLiteral("极简"));
    EXPECT_EQ(DialogSkills::style(QStringLiteral("Minimal")).id, QStringLiteral("socratic")); // case matters
    EXPECT_EQ(DialogSkills::length(QStringLiteral("free")).label, QStringLiteral("不限字数"));
    EXPECT_EQ(DialogSkills::length(QString()).id, QStringLiteral("normal"));
    QStringList ids;
    for (const auto &s : DialogSkills::styles())
        ids << s.id;
    EXPECT_EQ(ids, (QStringList{"socratic", "minimal", "detailed"}));
}

TEST(DialogSkillsPrompt, StyleLayer)
{
    const QString base = QStringLiteral("BASE");
    const QString floor = DialogSkills::floor;
    struct Case {
        const char *name;
        QString style;
        QString length;
        QString expected;
    };
    const Case cases[] = {
        {"socratic normal unchanged", QStringLiteral("socratic"), QStringLiteral("normal"), base},
        {"unknown ids unchanged", QStringLiteral("x"), QStringLiteral("y"), base},
        {"socratic short",
         QStringLiteral("socratic"), QStringLiteral("short"),
         base + QStringLiteral("\n篇幅：每次的回复在100到200个字之间，与上面的字数要求冲突时以这一条为准。\n") + floor},
        {"minimal short replaces the prompt", QStringLiteral("minimal"), QStringLiteral("short"),
         QStringLiteral("你是zu的伴学导师，风格极简。\n直接点出这道题的关键一步和要用的方法，一两句说清为什么，不寒暄，不铺垫，不分点。\n"
                        "每次的回复在100到200个字之间，能短则短。\n")
             + floor},
        {"detailed unknown length is normal", QStringLiteral("detailed"), QStringLiteral("huge"),
         QStringLiteral("你是zu的伴学导师，风格是详细讲解。\n把思路、要用的知识点和每一步怎么做完整讲清楚，一步接一步，用自然段，不分点，"
                        "让学生能跟着自己算出来；最后一步留给学生自己算。\n每次的回复在100到500个字之间。\n")
             + floor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialogSkills::styledSystemPrompt(base, c.style, c.length), c.expected);
    }
    EXPECT_FALSE(DialogSkills::styledSystemPrompt(base, "minimal", "short").endsWith(u'\n'));
}

TEST(DialogSkillsHelp, Lines)
{
    const QStringList lines = DialogSkills::helpText().split(u'\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.at(0), QStringLiteral("我会这些，直接说或打字就行："));
    EXPECT_EQ(lines.at(1), QStringLiteral("问答：「框一道题」、「直接问问题」"));
    EXPECT_EQ(lines.at(8), QStringLiteral("模型配置：「把 API Key 粘贴进对话框」、「用系统模型」"));
    EXPECT_EQ(lines.at(12), QStringLiteral("答案：「我要答案」（需导师授权）"));
    EXPECT_EQ(lines.at(13), QStringLiteral("设置类的改动说「换回去」就能撤销。"));
}

} // namespace
