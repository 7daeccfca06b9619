/*
 * Turns a short sentence into a command, and command settings into prompt and help text. A
 * sentence is first reduced to a plain form, then run through phrase tests in a fixed order where
 * the first match wins; no match means it is an ordinary question. Some tests look for a phrase
 * inside the sentence, others want the whole sentence, which keeps common words from firing inside
 * a question. The style and length tables supply the wording for the system prompt, while the help
 * text quotes sentences the router has to recognise. The tables and the pattern are built on first
 * use and only read afterwards.
 */
#include "DialogSkills.h"

#include "Dialog/WordLists.h"
#include "Support/Regex.h"
#include "Support/Text.h"

namespace DialogSkills {
namespace {

using WordLists::containsAny;
using WordLists::isOneOf;
using WordLists::Words;

qsizetype chars(const QString &n)
{
    return Text::graphemeCount(n);
}

// Drops `word` from the front (or back) when the text is longer than it, in whole characters.
bool stripFront(QString &text, QStringView word)
{
    // Compared by grapheme, so a word is not cut out of a character that carries a combining mark.
    // The length test comes first and keeps a text that equals the word, so stripping can't leave
    // an empty string.
    const qsizetype count = chars(word.toString());
    if (chars(text) <= count || Text::graphemePrefix(text, count) != word)
        return false;
    // The matched prefix equals word exactly, so word.size() is the right number of UTF-16 units
    // to drop although the test counted graphemes.
    text.remove(0, word.size());
    return true;
}

bool stripBack(QString &text, QStringView word)
{
    const qsizetype count = chars(word.toString());
    if (chars(text) <= count || Text::graphemeSuffix(text, count) != word)
        return false;
    // As in stripFront, the count switches from graphemes to UTF-16 units once the match is exact.
    text.chop(word.size());
    return true;
}

const QRegularExpression &punct()
{
    static const QRegularExpression re =
        Regex::compiled(QStringLiteral("[\\s，。！？!?,.、~…：:；;“”\"'‘’（）()《》<>【】\\[\\]—\\-]+"));
    return re;
}

// n must already be normalised. No result here doesn't end the routing: route() goes on with its
// later tests.
std::optional<Action> languageAction(const QString &n)
{
    const bool english = containsAny(n, {u"英文", u"英语", u"english"});
    const bool chinese = containsAny(n, {u"中文", u"汉语", u"普通话"});
    // Questions about a word go first, since "用英文怎么说" also holds "用英文" and would otherwise switch
    // the reply language.
    if (containsAny(n, {u"怎么说", u"什么意思", u"怎么读", u"怎么写", u"单词"}))
        return std::nullopt;
    // Off is tested before on: "不用翻译成英文我说的话" meets the on test below as well.
    if (containsAny(n, {u"关闭翻译", u"关掉翻译", u"不要翻译", u"别翻译", u"不用翻译", u"取消翻译", u"停止翻译"}))
        return Action{QStringLiteral("translate"), QStringLiteral("0")};
    if (english && containsAny(n, {u"翻译成", u"翻成", u"译成", u"转成"})
        && containsAny(n, {u"我说的", u"我的话", u"说的话", u"我讲的", u"语音", u"我说"}))
        return Action{QStringLiteral("translate"), QStringLiteral("1")};
    if (isOneOf(n, {u"翻译成英文", u"翻译成英语", u"译成英文", u"译成英语", u"翻成英文", u"翻成英语", u"转成英文",
                    u"转成英语", u"开启翻译", u"打开翻译", u"说话翻译"}))
        return Action{QStringLiteral("translate"), QStringLiteral("1")};
    // Has to precede the two single-language tests, which each refuse a sentence naming the other
    // language: "中文和英文" would match neither.
    if (containsAny(n, {u"中英对照", u"中英文对照", u"中英双语", u"中英文双语", u"双语回答", u"双语回复", u"双语对照",
                        u"中英文一起", u"中文和英文", u"中英文都"}))
        return Action{QStringLiteral("set_language"), QStringLiteral("both")};
    // A request about content (translate this sentence), not about the reply language.
    if (containsAny(n, {u"作文", u"这句", u"这段", u"这道", u"这题", u"句子", u"翻译", u"翻成", u"译成", u"造句", u"题目"}))
        return std::nullopt;
    // A sentence that names both languages without one of the bilingual phrases, such as
    // "别说英文说中文", passes neither this test nor the next and gives no language action.
    if (chinese && !english
        && (containsAny(n, {u"换回", u"改回", u"回到", u"恢复", u"切回"})
            || containsAny(n, {u"用中文回", u"用中文讲", u"用中文说", u"说中文", u"讲中文", u"中文回答", u"中文回复",
                               u"中文模式", u"只用中文"})))
        return Action{QStringLiteral("set_language"), QStringLiteral("zh")};
    if (english && !chinese
        && containsAny(n, {u"用英文", u"用英语", u"英文回", u"英语回", u"英文讲", u"英语讲", u"说英文", u"说英语",
                           u"讲英文", u"讲英语", u"英文模式", u"英语模式", u"换成英", u"改成英", u"切换到英",
                           u"切换成英", u"全英文", u"全英语", u"英文交流", u"英语交流", u"英文聊", u"英语聊"}))
        return Action{QStringLiteral("set_language"), QStringLiteral("en")};
    if (isOneOf(n, {u"英文", u"英语", u"english", u"全英文", u"说英文", u"说英语"}))
        return Action{QStringLiteral("set_language"), QStringLiteral("en")};
    return std::nullopt;
}

// Both arguments are read as Latin-1, so pass ASCII ids only; Chinese text would come out garbled.
Action act(const char *skill, const char *arg = "")
{
    return Action{QString::fromLatin1(skill), QString::fromLatin1(arg)};
}

} // namespace

const QStringList &gestureMissed()
{
    static const QStringList list{QStringLiteral("刚才没框上"), QStringLiteral("没框上"), QStringLiteral("框没出来"),
                                  QStringLiteral("没出框"),     QStringLiteral("该出框没出"), QStringLiteral("框不出来"),
                                  QStringLiteral("刚才框不出来")};
    return list;
}

const QStringList &gestureFalse()
{
    static const QStringList list{QStringLiteral("刚才误触"), QStringLiteral("误触了"),   QStringLiteral("刚才是误触"),
                                  QStringLiteral("这是误触"), QStringLiteral("刚才框错了"), QStringLiteral("框错了"),
                                  QStringLiteral("误框了")};
    return list;
}

const QList<Style> &styles()
{
    // "socratic" must stay the first row, because style() falls back to whichever row is first.
    static const QList<Style> list{
        {QStringLiteral("socratic"), QStringLiteral("苏格拉底追问"), QStringLiteral("一步一步问，一次只问一个问题")},
        {QStringLiteral("minimal"), QStringLiteral("极简"), QStringLiteral("只点关键一步和方法")},
        {QStringLiteral("detailed"), QStringLiteral("详细讲解"), QStringLiteral("把方法和每一步讲清楚")},
    };
    return list;
}

const QList<Length> &lengths()
{
    // "normal" must stay at index 1, which length() returns for an unknown id. The third column
    // has no closing punctuation because styledSystemPrompt() continues the sentence after it.
    static const QList<Length> list{
        {QStringLiteral("short"), QStringLiteral("短"), QStringLiteral("每次的回复在100到200个字之间")},
        {QStringLiteral("normal"), QStringLiteral("标准"), QStringLiteral("每次的回复在100到500个字之间")},
        {QStringLiteral("long"), QStringLiteral("长"), QStringLiteral("每次的回复在500到1000个字之间")},
        {QStringLiteral("free"), QStringLiteral("不限字数"), QStringLiteral("篇幅按需要写，可以超过500个字，讲透为止")},
    };
    return list;
}

// Text made only of punctuation and white space gives an empty string. Phrases compared with the
// result must be lower case and without spaces or punctuation: "填 API Key" arrives as "填apikey".
QString normalize(const QString &text)
{
    QString n = text.toLower();
    n.remove(punct());
    if (n.isEmpty())
        return n;
    // Where one entry begins another, the longer stands first: taking "麻烦" off "麻烦你打分" first would
    // leave "你打分", and no entry removes that "你".
    static const Words prefixes{u"麻烦你", u"麻烦", u"请你", u"请", u"帮我", u"帮忙", u"给我把", u"你给我",
                                u"我想", u"能不能", u"可不可以", u"可以", u"把", u"那就", u"那", u"就"};
    static const Words suffixes{u"一下吧", u"一下", u"吧", u"呀", u"啊", u"了", u"呢",
                                u"哦", u"嘛", u"好吗", u"好不好", u"行吗", u"谢谢"};
    bool stripped = true;
    // Repeats until a full cycle strips nothing. "那就请你帮我打分好不好" loses "那就" and "好不好" in the first
    // cycle, "请你" and "帮我" in the second, and the third finds "打分" unchanged. It ends because
    // every strip shortens the text. The |= doesn't short-circuit, so each entry is tried even
    // after a hit.
    while (stripped) {
        stripped = false;
        // One pass each way per cycle; an entry is not retried within the pass.
        for (const char16_t *w : prefixes)
            stripped |= stripFront(n, QStringView(w));
        for (const char16_t *w : suffixes)
            stripped |= stripBack(n, QStringView(w));
    }
    return n;
}

std::optional<QString> gestureLabel(const QString &n)
{
    // Tighter than the 14 characters route() allows: a sentence of 13 or 14 characters is never
    // taken as a gesture report.
    if (chars(n) > 12)
        return std::nullopt;
    // The entries are normalised like the sentence, or their endings would not meet: "误触了" is
    // reduced to "误触", just as a sentence ending in "了" has lost it. "missed" wins when both lists
    // match.
    for (const QString &entry : gestureMissed())
        if (n.contains(normalize(entry)))
            return QStringLiteral("missed");
    for (const QString &entry : gestureFalse())
        if (n.contains(normalize(entry)))
            return QStringLiteral("false");
    return std::nullopt;
}

// The order of the tests is part of the behaviour. Before moving or adding one, check which later
// tests the same sentence would also pass.
std::optional<Action> route(const QString &sentence, bool tipPending)
{
    const QString n = normalize(sentence);
    const qsizetype count = chars(n);
    // The limit applies after the polite words are gone, so the sentence as spoken may be longer
    // than maxLen.
    if (n.isEmpty() || count > maxLen)
        return std::nullopt;
    if (auto size = textSizeAction(n))
        return size;
    // These answers mean something only while a tip is waiting; otherwise they go on through the
    // remaining tests.
    if (tipPending && isOneOf(n, {u"好", u"好的", u"可以", u"行", u"嗯", u"ok", u"试试", u"要", u"要的"}))
        return act("accept");
    if (auto label = gestureLabel(n))
        return Action{QStringLiteral("gesture_label"), *label};
    if (isOneOf(n, {u"你能做什么", u"你会什么", u"能做什么", u"你会做什么", u"有什么功能", u"有哪些功能", u"有哪些技能",
                    u"有什么技能", u"怎么用", u"帮助", u"使用说明", u"你能干什么", u"能干什么", u"都能做什么", u"技能列表"}))
        return act("help");
    // Asked before the question markers: "现在用的什么模型" is about the desk, not a question.
    if ((n.contains(u"版本") && count <= 8 && !containsAny(n, {u"哪个", u"和", u"第"}))
        || (containsAny(n, {u"什么模型", u"哪个模型", u"当前模型", u"现在的模型", u"用的模型", u"模型是什么", u"模型是哪个"})
            && count <= 10))
        return act("version");
    if (isOneOf(n, {u"有哪些风格", u"有什么风格", u"换个风格", u"换风格", u"风格列表", u"换种讲法", u"换个讲法", u"换一种讲法"}))
        return act("styles");
    // Question words end the routing here. Without this, "极简模式是什么" would reach the style test
    // below, which sees "模式" and "极简", and change the style instead of being answered.
    if (containsAny(n, {u"什么意思", u"为什么", u"怎么做", u"怎么算", u"怎么解", u"是什么", u"吗", u"哪个对", u"多少",
                        u"如何", u"几个", u"几位", u"区别", u"哪些要素", u"应该包含"}))
        return std::nullopt;
    if (auto language = languageAction(n))
        return language;
    // Matched as whole sentences, because "答案" also turns up in ordinary questions about a
    // problem.
    if (isOneOf(n, {u"答案", u"我要答案", u"要答案", u"给我答案", u"申请答案", u"看答案", u"看看答案", u"告诉我答案",
                    u"直接给答案", u"直接告诉我答案", u"最终答案", u"我要看答案"}))
        return act("answer");
    if (isOneOf(n, {u"批改", u"整页批改", u"批改这一页", u"批改这页", u"批改作业", u"批改试卷", u"改作业", u"判作业",
                    u"批作业", u"打个分", u"打分"})
        || (n.contains(u"批改") && count <= 10))
        return act("grade");
    // A style name counts only beside a switching word: "换成极简风格" gives "minimal", while "极简" alone
    // gives nothing. A sentence with a switching word but no style name, such as "用动画讲", falls
    // through to the tests below.
    if (containsAny(n, {u"换成", u"换到", u"切换", u"改成", u"风格", u"模式", u"以后", u"回到", u"用", u"默认"})) {
        if (containsAny(n, {u"极简", u"简洁"}))
            return act("style", "minimal");
        if (containsAny(n, {u"详细讲解", u"详细风格", u"讲解风格", u"详细模式", u"换成详细"}))
            return act("style", "detailed");
    }
    if (containsAny(n, {u"苏格拉底", u"启发式", u"追问风格", u"追问模式", u"提问风格"}))
        return act("style", "socratic");
    // Stands before the "long" test: "回答可以长一点" lifts the limit here, whereas "回答长一点" reaches the
    // later block and gives "long".
    if (containsAny(n, {u"不限字数", u"不限制字数", u"字数不限", u"不要限制字数", u"超过500字", u"可以长一点", u"不限长度"}))
        return act("length", "free");
    if (containsAny(n, {u"标准长度", u"正常长度", u"默认长度", u"恢复长度", u"字数恢复"}))
        return act("length", "normal");
    // "太长" is what normalize() leaves of "太长了". Without a word about replies, the short forms must
    // be the whole sentence.
    if (isOneOf(n, {u"短一点", u"短点", u"简短点", u"简短一点", u"说短点", u"太长", u"少说点", u"精简点", u"精简一点"}))
        return act("length", "short");
    // Looser wording needs a word that ties it to the replies, so "绳子短一点" in a maths problem
    // changes nothing.
    if (containsAny(n, {u"以后", u"之后", u"今后", u"回答", u"回复", u"每次"})) {
        if (containsAny(n, {u"短一点", u"短点", u"简短", u"精简", u"少一点", u"少说"}))
            return act("length", "short");
        if (containsAny(n, {u"长一点", u"详细一点", u"详细点", u"多说点", u"多一点", u"具体一点"}))
            return act("length", "long");
    }
    if (isOneOf(n, {u"动画", u"动画讲解", u"动画演示", u"用动画讲", u"用动画讲解", u"用动画"})
        || (n.contains(u"动画") && containsAny(n, {u"生成", u"做", u"来个", u"来一个", u"出个", u"用", u"放", u"演示", u"讲"})))
        return act("animation");
    if (isOneOf(n, {u"脑图", u"思维导图", u"导图", u"图示", u"图示讲解"})
        || (containsAny(n, {u"脑图", u"思维导图", u"导图", u"图示"})
            && containsAny(n, {u"画", u"生成", u"做", u"来个", u"来一个", u"出个", u"用", u"理"})))
        return act("mindmap");
    // The second list must match the whole sentence: "不懂第二步" names what is unclear and stays a
    // question for the tutor.
    if (containsAny(n, {u"大白话", u"说简单点", u"讲简单点", u"简单点说", u"说人话", u"听不懂", u"没听懂", u"看不懂", u"没看懂"})
        || isOneOf(n, {u"没懂", u"不懂", u"不明白", u"没明白", u"我不懂", u"我没懂", u"还是不懂", u"还是没懂", u"我不明白"}))
        return act("plain");
    // Whole sentences only; "换回苏格拉底" was already taken as a style change further up.
    if (isOneOf(n, {u"换回去", u"撤销", u"恢复原来", u"改回去", u"还原", u"还原设置", u"撤回", u"恢复原样", u"改回来", u"换回来"}))
        return act("undo");
    if (containsAny(n, {u"系统模型", u"默认模型", u"官方模型", u"自带模型"}))
        return act("system_model");
    // Spellings with "key" are lower case and joined because the sentence has been normalised.
    if (containsAny(n, {u"配置模型", u"添加模型", u"加个模型", u"加模型", u"配模型", u"填密钥", u"输入密钥", u"apikey", u"填key",
                        u"输入key", u"粘贴key", u"粘贴密钥", u"配置大模型", u"接入模型"}))
        return act("key_prompt");
    if (containsAny(n, {u"不要提示", u"关闭提示", u"别提示", u"关掉提示", u"不要tips", u"关闭tips"}))
        return act("tips", "off");
    if (containsAny(n, {u"打开提示", u"开启提示", u"恢复提示", u"打开tips"}))
        return act("tips", "on");
    return std::nullopt;
}

Style style(const QString &id)
{
    for (const Style &s : styles())
        if (s.id == id)
            return s;
    return styles().constFirst();
}

Length length(const QString &id)
{
    for (const Length &l : lengths())
        if (l.id == id)
            return l;
    return lengths().at(1);
}

// Ids are resolved through the tables first, so an unknown style or length behaves like "socratic"
// or "normal". floor is the header's string of closing rules, not the maths function.
QString styledSystemPrompt(const QString &prompt, const QString &styleId, const QString &lengthId)
{
    const Style s = style(styleId);
    const Length l = length(lengthId);
    // This style and the next drop the caller's prompt altogether, so whatever it said must not be
    // relied on here; the length line and floor are still added.
    if (s.id == u"minimal")
        return QStringLiteral("你是zu的伴学导师，风格极简。\n直接点出这道题的关键一步和要用的方法，一两句说清为什么，不寒暄，不铺垫，不分点。\n")
            + l.line + QStringLiteral("，能短则短。\n") + floor;
    if (s.id == u"detailed")
        return QStringLiteral("你是zu的伴学导师，风格是详细讲解。\n把思路、要用的知识点和每一步怎么做完整讲清楚，一步接一步，用自然段，不分点，让学生能跟着自己算出来；最后一步留给学生自己算。\n")
            + l.line + QStringLiteral("。\n") + floor;
    // Only the socratic style gets this far. The prompt goes back untouched, without floor.
    if (l.id == u"normal")
        return prompt;
    // The caller's prompt may carry its own word limit, so the added line states that it takes
    // precedence.
    return prompt + QStringLiteral("\n篇幅：") + l.line + QStringLiteral("，与上面的字数要求冲突时以这一条为准。\n") + floor;
}

// Signing in changes two places: the system model phrase and the closing answer line, which
// otherwise tells the pupil to log in and bind a tutor first.
QString helpText(const DeskMeans &desk)
{
    struct Row {
        QString heading;
        QStringList phrases;
        QString suffix = {};
    };
    // The system model and the tutor's answer come with the account.
    QStringList models{QStringLiteral("把 API Key 粘贴进对话框")};
    if (desk.signedIn)
        models << QStringLiteral("用系统模型");
    // Quoted commands have to stay sentences that route() recognises: "现在什么版本" has 6 characters,
    // within the 8 allowed beside "版本". Change a phrase list there and its example here together.
    const Row rows[] = {
        {QStringLiteral("问答"), {QStringLiteral("框一道题"), QStringLiteral("直接问问题")}},
        {QStringLiteral("整页批改"), {QStringLiteral("批改这一页")}},
        {QStringLiteral("动画讲解"), {QStringLiteral("用动画讲")}},
        {QStringLiteral("思维导图"), {QStringLiteral("画个思维导图")}},
        {QStringLiteral("大白话"), {QStringLiteral("大白话"), QStringLiteral("没听懂")}},
        {QStringLiteral("回复风格"), {QStringLiteral("换成极简风格"), QStringLiteral("换成详细讲解"), QStringLiteral("换回苏格拉底")}},
        {QStringLiteral("回复长短"), {QStringLiteral("以后回答短一点"), QStringLiteral("不限字数"), QStringLiteral("标准长度")}},
        {QStringLiteral("模型配置"), models},
        {QStringLiteral("撤销设置"), {QStringLiteral("换回去")}},
        {QStringLiteral("版本与模型"), {QStringLiteral("现在什么版本")}},
        {QStringLiteral("提示开关"), {QStringLiteral("不要提示"), QStringLiteral("打开提示")}},
    };
    QStringList lines{QStringLiteral("我会这些，直接说或打字就行：")};
    // Gives lines such as "大白话：「大白话」、「没听懂」"; the suffix is empty unless a row sets it.
    const auto line = [](const Row &row) {
        QStringList wrapped;
        for (const QString &p : row.phrases)
            wrapped << QStringLiteral("「") + p + QStringLiteral("」");
        return row.heading + QStringLiteral("：") + wrapped.join(QStringLiteral("、")) + row.suffix;
    };
    for (const Row &row : rows)
        lines << line(row);
    if (desk.signedIn)
        lines << line({QStringLiteral("答案"), {QStringLiteral("我要答案")}, QStringLiteral("（需导师授权）")});
    else
        lines << QStringLiteral("答案：先在「设置 → 系统 → 账号服务」登录并绑定导师，再说「我要答案」");
    lines << QStringLiteral("设置类的改动说「换回去」就能撤销。");
    // Applied to the joined text, so that the intro and the closing lines are adapted along with
    // the rows.
    return typedWithoutMicrophone(lines.join(u'\n'), desk);
}

QString helpText()
{
    // A default DeskMeans has every means present and is signed in, so this is the fullest help
    // text.
    return helpText(DeskMeans{});
}

} // namespace DialogSkills
