/*
 * Checks how a spoken Chinese sentence becomes an action. The sentence is matched to a kind, with
 * an optional volume level or step, and then turned into a plan that says what happens to the
 * chat, the windows, the sound and the caption. Tables drive route and plan from the outside; the
 * last tests take smaller parts on their own: number reading, noun positions, fuzzy matching of
 * short sentences and the word tables.
 */
#include "Support/Printers.h"
#include "Voice/VoiceCommand.h"

#include <gtest/gtest.h>

using VoiceCommand::Plan;
using VoiceCommand::Route;

namespace {
// volume is the level to set and delta a step up or down. A case that leaves them out demands that
// the route carries neither.
struct RouteCase {
    const char *name;
    QString text;
    QString kind;
    std::optional<int> volume = {};
    std::optional<int> delta = {};
};
}

TEST(VoiceCommand, Normalize)
{
    // Inner blanks and punctuation go, the full-width percent mark becomes a plain one, and
    // letters are lowered.
    EXPECT_EQ(VoiceCommand::normalize(" 音量，调到 50％！\n"), QStringLiteral("音量调到50%"));
    EXPECT_EQ(VoiceCommand::normalize("换成 iPhone"), QStringLiteral("换成iphone"));
    EXPECT_EQ(VoiceCommand::normalize("“【（静音）】”…·～~"), QStringLiteral("静音"));
    EXPECT_EQ(VoiceCommand::normalize("，。！"), QString());
}

TEST(VoiceCommand, Routes)
{
    // Many sentences hold words of two kinds, and the cases fix which one wins: "取消静音" contains
    // "静音" but unmutes, and "不要自动朗读" contains "自动朗读" but mutes. For volume, 200 is clamped to 100,
    // "一半" gives 50 although it holds the digit 一, and "三十大一点" gives level 30 without a step.
    // Reordering the checks in route can flip several of these.
    const RouteCase cases[] = {
        {"empty", "", "none"},
        {"punctuation only", "，。！", "none"},
        {"unlock before lock", "取消方向锁定", "setting_orient_unlock"},
        {"lock", "锁定方向", "setting_orient_lock"},
        {"phone, any letter case", "换成IPhone", "setting_phone"},
        {"automatic link", "改回自动", "setting_link_auto"},
        {"link status with 连", "用的什么连接", "setting_status"},
        {"link status phrase without a link word", "走的哪", "none"},
        {"settings before question words", "为什么画面是倒的", "setting_orient"},
        {"focus", "画面好糊", "setting_focus"},
        {"question word", "这道题为什么这样做", "none"},
        {"吗 without a request word", "可以静音吗", "none"},
        {"吗 with a request word", "请帮我静音吗", "mute"},
        {"close chat question with 关闭", "能关闭问答框吗", "close_chat"},
        {"安静 alone", "安静", "stop_speaking"},
        {"stop phrase that is also a short example", "不要出声", "stop_speaking"},
        {"short example", "安静一下", "mute"},
        {"short example of unmute", "接着读吧", "unmute"},
        {"short mute sentence", "静音吧", "mute"},
        {"unmute first", "取消静音", "unmute"},
        {"unmute phrase alone", "自动朗读", "unmute"},
        {"turning reading on", "打开自动朗读吧", "unmute"},
        {"negated with 不要", "不要自动朗读", "mute"},
        {"negated with 别", "别自动朗读了", "mute"},
        {"negated with 关闭", "请关闭自动朗读", "mute"},
        {"long sentence mentioning mute", "我想把这里的静音设置改一下呢", "none"},
        {"starts with a mute phrase", "关掉声音吧谢谢你啦小助手", "mute"},
        {"Chinese tens", "音量调到五十", "volume", 50},
        {"percent words", "声音调到百分之八十", "volume", 80},
        {"percent mark", "音量 30%", "volume", 30},
        {"full-width percent mark", "音量３０％", "none"},
        {"clamped", "音量200", "volume", 100},
        {"maximum", "音量调到最大", "volume", 100},
        {"minimum", "音量调到最小", "volume", 0},
        {"half overrides the read number", "声音一半", "volume", 50},
        {"louder", "声音大一点", "volume", {}, 10},
        {"quieter", "音量调小", "volume", {}, -10},
        {"a number suppresses the step", "音量调到三十大一点", "volume", 30},
        {"volume word without a value", "音量怎样", "none"},
        {"close chat", "关闭问答框", "close_chat"},
        {"close front", "关掉弹窗", "close_front"},
        {"close front by example", "把弹窗关了", "close_front"},
        {"diagram phrase", "生成思维导图", "diagram"},
        {"diagram by verb", "画张脑图", "diagram"},
        {"animation explained", "帮我做个动画讲解", "animation"},
        {"animation verb", "放个动画吧", "animation"},
        {"animation first skips the diagram test", "动画和导图都画一个", "none"},
        {"diagram first, then animation", "导图和动画都请来", "diagram"},
        {"diagram noun first: 动画 itself holds the verb 画", "导图动画播放", "diagram"},
        {"explain", "开始讲解", "explain"},
        {"plain question", "二次函数的顶点怎么求", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Route r = VoiceCommand::route(c.text);
        EXPECT_EQ(r.kind, c.kind);
        // An empty optional differs from 0, so the minimum level is not confused with a sentence
        // that names no level.
        EXPECT_EQ(r.volume, c.volume);
        EXPECT_EQ(r.volumeDelta, c.delta);
    }
}

TEST(VoiceCommand, UtteranceIsTheTrimmedInput)
{
    // The utterance loses only its outer blanks; punctuation and letter case stay, although
    // normalize would remove them.
    EXPECT_EQ(VoiceCommand::route("  ，。！ \n").utterance, QStringLiteral("，。！"));
    EXPECT_EQ(VoiceCommand::route(" 换成 iPhone！").utterance, QStringLiteral("换成 iPhone！"));
}

TEST(VoiceCommand, Captions)
{
    EXPECT_EQ(VoiceCommand::status(VoiceCommand::route("音量调到五十")), QStringLiteral("音量已调到 50"));
    EXPECT_EQ(VoiceCommand::status(VoiceCommand::route("声音大一点")), QStringLiteral("正在调节音量"));
    EXPECT_EQ(VoiceCommand::status(VoiceCommand::route("锁定方向")), QStringLiteral("正在锁定方向"));
    EXPECT_EQ(VoiceCommand::status(VoiceCommand::route("这是什么")), QString());
    EXPECT_EQ(VoiceCommand::status(Route{"weird"}), QString());
    // A volume route with neither level nor step has nothing to report, so its caption is empty.
    EXPECT_EQ(VoiceCommand::status(Route{"volume"}), QString());
}

TEST(VoiceCommand, Plans)
{
    struct Case {
        const char *name;
        QString text;
        // Picks between the two chat flags: an idle chat is sent the utterance at once, a busy one
        // gets it queued.
        bool busy = false;
        Plan expected;
    };
    // Starts from a default Plan, so a field that a case does not change must keep its default in
    // the result.
    const auto plan = [](const char *kind, const char *utterance) {
        Plan p;
        p.kind = QString::fromUtf8(kind);
        p.utterance = QString::fromUtf8(utterance);
        return p;
    };
    const auto with = [](Plan p, auto change) {
        change(p);
        return p;
    };
    // The closing, stop-speaking and setting cases set neither sendChat nor queueChat, so the chat
    // is not asked anything. The other cases set exactly one of the two, depending on busy.
    const Case cases[] = {
        {"close chat", "关闭问答框", true, with(plan("close_chat", "关闭问答框"), [](Plan &p) {
             p.cancelChat = true;
             p.close = "chat";
             p.status = "已关闭问答框";
         })},
        {"close front", "关掉弹窗", false, with(plan("close_front", "关掉弹窗"), [](Plan &p) {
             p.cancelChat = true;
             p.close = "front";
             p.status = "已关闭当前窗口";
         })},
        {"stop speaking acts alone", "别读了", false,
         with(plan("stop_speaking", "别读了"), [](Plan &p) { p.status = "已暂停朗读"; })},
        {"setting acts alone", "锁定方向", true,
         with(plan("setting_orient_lock", "锁定方向"), [](Plan &p) { p.status = "正在锁定方向"; })},
        {"diagram while busy queues", "画张脑图", true, with(plan("diagram", "画张脑图"), [](Plan &p) {
             p.queueChat = true;
             p.visual = "diagram";
             p.status = "正在生成思维导图";
         })},
        {"animation", "放个动画", false, with(plan("animation", "放个动画"), [](Plan &p) {
             p.sendChat = true;
             p.visual = "animation";
             p.status = "正在生成动画";
         })},
        {"mute", "静音", false, with(plan("mute", "静音"), [](Plan &p) {
             p.sendChat = true;
             p.mute = true;
             p.status = "已静音";
         })},
        {"unmute while busy", "取消静音", true, with(plan("unmute", "取消静音"), [](Plan &p) {
             p.queueChat = true;
             p.mute = false;
             p.status = "已取消静音";
         })},
        {"volume copies its values", "音量调到五十", false, with(plan("volume", "音量调到五十"), [](Plan &p) {
             p.sendChat = true;
             p.volume = 50;
             p.status = "音量已调到 50";
         })},
        {"question, idle", "这是什么", false, with(plan("none", "这是什么"), [](Plan &p) { p.sendChat = true; })},
        {"question, busy", "这是什么", true, with(plan("none", "这是什么"), [](Plan &p) { p.queueChat = true; })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceCommand::plan(c.text, c.busy), c.expected);
    }
}

TEST(VoiceCommand, ParseNumber)
{
    struct Case {
        QString text;
        std::optional<qint64> expected;
    };
    // "五十五" reads as 5 × 10 + 5, while "十五" has no leading digit and its ten counts once. "一百" is
    // accepted but "两百" is not, so hundreds follow no general rule. Plain digits keep to the
    // qint64 range: 9223372036854775807 parses, one more gives no value. A leading blank and a
    // full-width digit are refused.
    const Case cases[] = {
        {"十", 10},     {"十五", 15},  {"五十", 50},   {"五十五", 55}, {"二十五", 25}, {"两十", 20},
        {"一百", 100},  {"零", 0},     {"007", 7},     {"+5", 5},      {"-3", -3},     {"9223372036854775807", 9223372036854775807},
        {"百", {}},     {"两百", {}},  {"十十", {}},   {"", {}},       {"+", {}},      {"9223372036854775808", {}},
        {"一千", {}},   {"三百二", {}}, {" 5", {}},    {"５", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(VoiceCommand::parseNumber(c.text), c.expected);
    }
}

TEST(VoiceCommand, NounAtCountsCharacters)
{
    // 脑图 starts at 1 and 思维导图 at 4; the earliest position wins, not the first noun in the list.
    EXPECT_EQ(VoiceCommand::nounAt("做脑图和思维导图", {"思维导图", "脑图"}), 1);
    // The thumb with its skin tone is one visible character but four UTF-16 units, so a plain
    // indexOf would give 4.
    EXPECT_EQ(VoiceCommand::nounAt("👍🏽脑图", {"脑图"}), 1);
    EXPECT_EQ(VoiceCommand::nounAt("没有", {"脑图"}), -1);
}

TEST(VoiceCommand, ShortSentences)
{
    // Four characters give three overlapping pairs. A single character stands for itself, so the
    // set is empty only for empty text.
    EXPECT_EQ(VoiceCommand::grams("安静一下"), (QSet<QString>{"安静", "静一", "一下"}));
    EXPECT_EQ(VoiceCommand::grams("静"), (QSet<QString>{"静"}));
    EXPECT_TRUE(VoiceCommand::grams("").isEmpty());

    EXPECT_EQ(VoiceCommand::scoreShort("来张导图"), QStringLiteral("diagram"));
    EXPECT_EQ(VoiceCommand::scoreShort("把问答收起来吧"), QStringLiteral("close_chat"));
    // 13 characters: too long for the fuzzy match although it holds an example
    EXPECT_EQ(VoiceCommand::scoreShort("把问答收起来吧好不好呀谢谢"), QString());
    // closest example, but not close enough
    EXPECT_EQ(VoiceCommand::scoreShort("张图"), QString());
    EXPECT_EQ(VoiceCommand::scoreShort(""), QString());
}

TEST(VoiceCommand, Tables)
{
    EXPECT_EQ(VoiceCommand::digits().size(), 11);
    EXPECT_EQ(VoiceCommand::digits().value("两"), 2);
    EXPECT_EQ(VoiceCommand::shortExamples().size(), 6);
    // The examples are an ordered list of pairs whose first part is the kind, and the test pins
    // which kind leads.
    EXPECT_EQ(VoiceCommand::shortExamples().first().first, QStringLiteral("diagram"));
}
