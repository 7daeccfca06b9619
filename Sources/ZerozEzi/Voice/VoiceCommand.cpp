/*
 * Turns a spoken sentence into at most one command by matching it against Chinese phrase tables.
 * plan() calls route(), which normalizes the text and tries settings, questions, speech on and
 * off, volume, closing, pictures, explaining and last a fuzzy score; the first hit decides. Many
 * phrases are contained in others, so the order of the tests carries meaning, and a new phrase has
 * to be checked against the tables tried before it. plan() then derives from the kind what is
 * cancelled, closed, sent or queued. The tables are constant and no call leaves state behind.
 */
#include "Voice/VoiceCommand.h"

#include "Support/Regex.h"
#include "Support/Text.h"

#include <algorithm>

namespace VoiceCommand {
namespace {

bool containsAny(const QString &n, const QStringList &phrases)
{
    for (const QString &p : phrases) {
        if (n.contains(p))
            return true;
    }
    return false;
}

// normalize() removes these characters wherever they stand, so the phrases below must not contain
// them. Letters are lower-cased there too, hence "iphone".
const QString dropped = QStringLiteral("，。！？、,.!?:：；;“”\"'（）()【】[]~～…· \t\n\r\u3000");

const QStringList orientUnlock{"解锁方向", "解锁画面", "解除锁定", "取消锁定", "取消方向锁定", "解除方向锁定", "恢复自动摆正",
                               "恢复自动转"};
const QStringList orientLock{"锁定当前方向", "锁定方向", "锁定画面方向", "锁定画面", "锁住方向", "锁住画面",
                             "方向锁定", "别再自动摆正", "不要再自动摆正", "别再自动转", "不要再自动转"};
const QStringList phoneSwitch{"换手机", "换一台手机", "换个手机", "切换手机", "换一部手机", "用苹果手机", "用iphone",
                              "换成苹果", "换成iphone", "改用苹果", "改用iphone", "用安卓", "换成安卓", "改用安卓",
                              "用华为", "换成华为", "改用华为", "用小米", "换成小米", "改用小米", "用荣耀", "换成荣耀"};
const QStringList linkAuto{"连接方式自动", "连接方式改成自动", "自动连接", "恢复自动", "改回自动", "切到自动", "切换到自动",
                           "改成自动"};
const QStringList linkStatus{"哪台手机", "哪个手机", "哪部手机", "哪条线", "什么线", "连接状态", "怎么连的",
                             "用的什么连接", "走的哪", "连的是什么", "连的是哪"};
// A status phrase such as "走的哪" is too general by itself; setting() also wants one of these words
// in the sentence.
const QStringList linkWords{"手机", "线", "连"};
const QStringList pictureOrient{"摆正", "画面歪", "画面倒", "画面反了", "画面是反的", "画面是倒的", "画面方向",
                                "方向不对", "转正", "机位检测", "检测机位", "自动检测方向", "画面不正", "画面校正",
                                "校正画面", "纠正画面", "矫正画面", "画面纠正", "画面矫正", "自动校正", "自动纠正",
                                "自动矫正", "校正方向", "方向校正", "纠正方向"};
const QStringList focusPhrases{"对焦", "画面糊", "画面模糊", "画面不清楚", "看不清画面", "拍糊了", "画面好糊"};
const QStringList questionWords{"为什么", "是什么意思", "什么意思", "应该", "哪些", "怎么做", "如何", "什么是", "是不是"};
// These rescue a polite request that ends in "吗" from being taken for a question.
const QStringList requestWords{"帮我", "请", "给我", "生成", "关闭", "关掉"};
const QStringList unmutePhrases{"取消静音", "打开声音", "开声音", "恢复声音", "解除静音", "打开朗读", "开启朗读",
                                "自动朗读", "恢复朗读", "可以读了"};
const QStringList stopPhrases{"别读了", "别读", "不要读", "不用读", "别念", "不要念", "不要朗读", "停止朗读", "闭嘴",
                              "不要出声", "别出声"};
const QStringList mutePhrases{"关闭朗读", "关掉朗读", "关朗读", "不要自动朗读", "别自动朗读", "关闭自动朗读", "请静音",
                              "帮我静音", "给我静音", "静音一下", "把声音关掉", "关掉声音", "关闭声音", "声音关掉", "静音"};
// Mute phrases that hold an unmute phrase ("不要自动朗读" holds "自动朗读") say the opposite of it,
// so they are looked for before the unmute table.
const QStringList &negatedUnmute()
{
    // Derived from the two tables once, on first use, so a phrase added to either is covered
    // without further work.
    static const QStringList out = [] {
        QStringList found;
        for (const QString &m : mutePhrases) {
            if (containsAny(m, unmutePhrases))
                found.append(m);
        }
        return found;
    }();
    return out;
}
const QStringList louder{"大一点", "调大", "大声点", "声音大"};
const QStringList quieter{"小一点", "调小", "小声点", "声音小"};
const QStringList closeChat{"关闭问答框", "关掉问答框", "关闭问答", "关掉问答", "关闭对话框", "关掉对话框", "关闭聊天",
                            "关掉聊天", "收起问答", "问答关掉"};
const QStringList closeFront{"关闭当前窗口", "关掉当前窗口", "关闭窗口", "关掉窗口", "关闭弹窗", "关掉弹窗"};
const QStringList diagramNouns{"思维导图", "脑图", "导图", "图示"};
const QStringList diagramVerbs{"生成", "画", "做", "来个", "来张", "来一", "打开", "帮我", "给我", "请"};
// "画" is missing here, unlike in diagramVerbs: "动画" contains it, so each mention of an animation
// would count as a request for one.
const QStringList animationVerbs{"生成", "做", "放", "来个", "来段", "播放", "打开", "帮我", "给我", "请"};
const QStringList explainPhrases{"生成讲解", "开始讲解", "讲解一下", "讲一下", "帮我讲解", "给我讲解"};

// The order of the alternatives matters. With the single digit first, "一百" would be read as 1 and
// "二十五" as 2.
#define VOZE_NUMERAL "(\\d{1,3}|一百|[一二两三四五六七八九]?十[一二两三四五六七八九]?|[一二两三四五六七八九])"
const QRegularExpression &percentPattern()
{
    static const QRegularExpression re = Regex::compiled(QStringLiteral("百分之\\s*" VOZE_NUMERAL));
    return re;
}
const QRegularExpression &percentMarkPattern()
{
    static const QRegularExpression re = Regex::compiled(QStringLiteral("(\\d{1,3})\\s*%"));
    return re;
}
// The linking verb is optional, so "音量30" and "音量调到三十" both give 30.
const QRegularExpression &volumeNumPattern()
{
    static const QRegularExpression re = Regex::compiled(QStringLiteral("(?:音量|声音)(?:调到|调成|设为|设成|到|为)?" VOZE_NUMERAL));
    return re;
}
#undef VOZE_NUMERAL

// One sign is allowed, but a sign alone or an empty text is not a number.
bool isAsciiInteger(const QString &s)
{
    qsizetype i = (s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (s.at(i) < QLatin1Char('0') || s.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}

std::optional<int> digitOf(const QString &c)
{
    const auto it = digits().constFind(c);
    return it == digits().constEnd() ? std::nullopt : std::optional<int>(*it);
}

} // namespace

const QMap<QString, int> &digits()
{
    static const QMap<QString, int> table{{"零", 0}, {"一", 1}, {"二", 2}, {"两", 2}, {"三", 3}, {"四", 4},
                                          {"五", 5}, {"六", 6}, {"七", 7}, {"八", 8}, {"九", 9}};
    return table;
}

// scoreShort() compares whole short sentences with these, to catch wordings that the phrase tables
// miss.
const QList<QPair<QString, QStringList>> &shortExamples()
{
    static const QList<QPair<QString, QStringList>> table{
        {"diagram", {"画张脑图", "来张导图", "做张图示"}},
        {"animation", {"放个动画", "来段动画"}},
        {"mute", {"不要出声", "安静一下"}},
        {"unmute", {"接着读吧"}},
        {"close_chat", {"把问答收起来"}},
        {"close_front", {"把弹窗关了"}},
    };
    return table;
}

// "音量 50％。" becomes "音量50%": the full-width percent sign is turned into the ASCII one that
// percentMarkPattern() looks for.
QString normalize(const QString &text)
{
    const QString t = Text::trimmed(text).toLower();
    QString out;
    out.reserve(t.size());
    for (const QChar c : t) {
        if (c == QChar(0xFF05))
            out.append(QLatin1Char('%'));
        else if (!dropped.contains(c))
            out.append(c);
    }
    return out;
}

// Returns the kind of the first matching table, or an empty text. Unlock comes before lock because
// "取消锁定方向" also contains "锁定方向", and before the automatic link because "恢复自动摆正" contains "恢复自动".
// Lock comes before picture orientation because "别再自动摆正" contains "摆正".
QString setting(const QString &n)
{
    if (containsAny(n, orientUnlock))
        return QStringLiteral("setting_orient_unlock");
    if (containsAny(n, orientLock))
        return QStringLiteral("setting_orient_lock");
    if (containsAny(n, phoneSwitch))
        return QStringLiteral("setting_phone");
    if (containsAny(n, linkAuto))
        return QStringLiteral("setting_link_auto");
    if (containsAny(n, linkStatus) && containsAny(n, linkWords))
        return QStringLiteral("setting_status");
    if (containsAny(n, pictureOrient))
        return QStringLiteral("setting_orient");
    if (containsAny(n, focusPhrases))
        return QStringLiteral("setting_focus");
    return {};
}

// Expects normalized text that has already failed the unmute test in route(); "解除静音" would pass
// the short-sentence rule below.
bool isMute(const QString &n)
{
    const QString mute = QStringLiteral("静音");
    if (mutePhrases.contains(n))
        return true;
    for (const QString &p : mutePhrases) {
        // The bare word is left out of the prefix test, or a long sentence that merely begins with
        // "静音" would mute.
        if (p != mute && n.startsWith(p))
            return true;
    }
    if (n == mute)
        return true;
    // In up to eight characters the word may stand anywhere, as in "先静音吧".
    return Text::graphemeCount(n) <= 8 && n.contains(mute) && !n.contains(QStringLiteral("取消"));
}

// Two fixed phrases are enough by themselves; otherwise a noun needs a verb beside it, so "脑图"
// alone is no request.
bool isDiagram(const QString &n)
{
    if (n.contains(QStringLiteral("图示讲解")) || n.contains(QStringLiteral("生成思维导图")))
        return true;
    return containsAny(n, diagramNouns) && containsAny(n, diagramVerbs);
}

bool isAnimation(const QString &n)
{
    if (n.contains(QStringLiteral("动画讲解")) || n.contains(QStringLiteral("生成动画")))
        return true;
    return n.contains(QStringLiteral("动画")) && containsAny(n, animationVerbs);
}

// Reads ASCII integers and Chinese numerals up to one hundred: "十五" is 10 + 5, "三十" is 3 * 10 and
// "二十五" is 2 * 10 + 5. Other text gives no value.
std::optional<qint64> parseNumber(const QString &s)
{
    if (isAsciiInteger(s)) {
        bool ok = false;
        const qint64 value = s.toLongLong(&ok);
        // A number too long for 64 bits falls through and ends as no value.
        if (ok)
            return value;
    }
    if (s == QStringLiteral("一百"))
        return 100;
    if (s == QStringLiteral("十"))
        return 10;
    const QStringList c = Text::graphemes(s);
    const QString ten = QStringLiteral("十");
    if (c.size() == 1)
        return digitOf(c[0]);
    if (c.size() == 3 && c[1] == ten) {
        if (const auto first = digitOf(c[0]), last = digitOf(c[2]); first && last)
            return *first * 10 + *last;
    }
    if (c.size() == 2 && c[0] == ten) {
        if (const auto second = digitOf(c[1]))
            return 10 + *second;
    }
    if (c.size() == 2 && c[1] == ten) {
        if (const auto first = digitOf(c[0]))
            return *first * 10;
    }
    return std::nullopt;
}

// Gives an absolute level, a step of 10 up or down, or neither when the sentence names no volume
// or no change.
Volume volume(const QString &n)
{
    if (!n.contains(QStringLiteral("音量")) && !n.contains(QStringLiteral("声音")))
        return {};
    std::optional<qint64> number;
    // The first pattern that matches decides. The percent forms come first, so "音量30调到80%" gives
    // 80 and not 30.
    for (const QRegularExpression *re : {&percentPattern(), &percentMarkPattern(), &volumeNumPattern()}) {
        const QRegularExpressionMatch m = re->match(n);
        if (m.hasMatch()) {
            number = parseNumber(m.captured(1));
            break;
        }
    }
    // A stated number outranks the direction: "声音调大到50%" sets 50 and does not step.
    if (!number && containsAny(n, louder))
        return {std::nullopt, 10};
    if (!number && containsAny(n, quieter))
        return {std::nullopt, -10};
    // Has to come before the number is used: in "音量调到一半" the pattern captures "一", which would set
    // the volume to 1.
    if (n.contains(QStringLiteral("一半")))
        return {50, std::nullopt};
    if (n.contains(QStringLiteral("最大")))
        return {100, std::nullopt};
    if (n.contains(QStringLiteral("最小")))
        return {0, std::nullopt};
    if (!number)
        return {};
    // "音量150" ends as 100.
    return {int(std::clamp<qint64>(*number, 0, 100)), std::nullopt};
}

// Position of the earliest of the words, counted in graphemes, or -1 when none occurs. route()
// uses it to see which noun was named first.
int nounAt(const QString &text, const QStringList &words)
{
    qsizetype best = -1;
    for (const QString &w : words) {
        const qsizetype at = text.indexOf(w);
        if (at >= 0 && (best < 0 || at < best))
            best = at;
    }
    return best < 0 ? -1 : int(Text::graphemeCount(text.left(best)));
}

// The set of neighbouring character pairs: "接着读" gives "接着" and "着读". A single character stands
// for itself, and an empty text gives an empty set.
QSet<QString> grams(const QString &text)
{
    const QStringList c = Text::graphemes(text);
    if (c.size() == 1)
        return {c[0]};
    QSet<QString> out;
    for (qsizetype i = 0; i + 1 < c.size(); ++i)
        out.insert(c[i] + c[i + 1]);
    return out;
}

// Scores a sentence of at most twelve characters by the pairs it shares with an example, divided
// by the pairs in either. "接着读" against "接着读吧" is 2 / 3, about 0.67, and passes; "把弹窗关掉" against
// "把弹窗关了" is 3 / 5 = 0.6 and does not.
QString scoreShort(const QString &n)
{
    if (Text::graphemeCount(n) > 12)
        return {};
    const QSet<QString> mine = grams(n);
    double best = 0;
    double second = 0;
    QString bestKind;
    for (const auto &[kind, examples] : shortExamples()) {
        for (const QString &example : examples) {
            const QSet<QString> theirs = grams(example);
            double score = 0;
            if (!mine.isEmpty() && !theirs.isEmpty()) {
                // intersect() and unite() change the set they are called on, so each works on a
                // copy of mine.
                const qsizetype shared = QSet<QString>(mine).intersect(theirs).size();
                const qsizetype all = QSet<QString>(mine).unite(theirs).size();
                score = double(shared) / double(all);
            }
            if (score > best) {
                // The old best becomes the runner-up. It may belong to the same kind, so
                // near-identical examples within one kind would spoil each other's margin.
                second = best;
                best = score;
                bestKind = kind;
            } else if (score > second) {
                second = score;
            }
        }
    }
    // Besides a high score, a clear lead is required, so a sentence close to two examples yields
    // nothing.
    if (best >= 0.62 && best - second >= 0.12)
        return bestKind;
    return {};
}

// Tests run from the specific to the vague. When none hits, the result carries just the trimmed
// utterance and kind keeps its default.
Route route(const QString &text)
{
    Route r;
    r.utterance = Text::trimmed(text);
    const QString n = normalize(r.utterance);
    const auto as = [&r](const char *kind) {
        r.kind = QString::fromUtf8(kind);
        return r;
    };
    if (n.isEmpty())
        return r;
    // Settings precede the question test, so "画面歪了吗" still straightens the picture instead of
    // being passed over as a question.
    if (const QString s = setting(n); !s.isEmpty()) {
        r.kind = s;
        return r;
    }
    // "可以静音吗" stops here, while "请帮我静音好吗" contains a request word and goes on to mute.
    if (containsAny(n, questionWords) || (n.endsWith(QStringLiteral("吗")) && !containsAny(n, requestWords)))
        return r;
    if (containsAny(n, negatedUnmute()))
        return as("mute");
    // Has to precede isMute(), since "取消静音" contains the mute word.
    if (containsAny(n, unmutePhrases))
        return as("unmute");
    // "安静" counts only as the whole sentence; "安静一下" is left to scoreShort(), which gives "mute".
    if (containsAny(n, stopPhrases) || n == QStringLiteral("安静"))
        return as("stop_speaking");
    if (isMute(n))
        return as("mute");
    if (const Volume v = volume(n); v.absolute || v.step) {
        r.volume = v.absolute;
        r.volumeDelta = v.step;
        return as("volume");
    }
    if (containsAny(n, closeChat))
        return as("close_chat");
    if (containsAny(n, closeFront))
        return as("close_front");
    // When both nouns occur, the one named first is tried: "做个动画讲导图" has the animation at 2 and
    // the diagram at 5, so it asks for an animation.
    const int d = nounAt(n, diagramNouns);
    const int a = nounAt(n, {QStringLiteral("动画")});
    if (a < 0 && d >= 0 && isDiagram(n))
        return as("diagram");
    if (a >= 0 && (d < 0 || a < d) && isAnimation(n))
        return as("animation");
    if (a >= 0 && d >= 0 && a > d) {
        if (isDiagram(n))
            return as("diagram");
        if (isAnimation(n))
            return as("animation");
    }
    if (containsAny(n, explainPhrases))
        return as("explain");
    if (const QString k = scoreShort(n); !k.isEmpty())
        r.kind = k;
    return r;
}

// The caption for a routed command. A kind without an entry, including no command, gives an empty
// text.
QString status(const Route &route)
{
    static const QMap<QString, QString> captions{
        {"setting_orient_unlock", "正在解锁方向"}, {"setting_orient_lock", "正在锁定方向"},
        {"setting_phone", "正在换手机"},            {"setting_link_auto", "正在改回自动连接"},
        {"setting_status", "正在查看连接"},         {"setting_orient", "正在把画面摆正"},
        {"setting_focus", "正在对焦"},              {"unmute", "已取消静音"},
        {"stop_speaking", "已暂停朗读"},            {"mute", "已静音"},
        {"close_chat", "已关闭问答框"},             {"close_front", "已关闭当前窗口"},
        {"diagram", "正在生成思维导图"},            {"animation", "正在生成动画"},
        {"explain", "正在讲解"},
    };
    if (route.kind == QStringLiteral("volume")) {
        if (route.volume)
            return QStringLiteral("音量已调到 ") + QString::number(*route.volume);
        return route.volumeDelta ? QStringLiteral("正在调节音量") : QString();
    }
    return captions.value(route.kind);
}

// Adds to the route what the chat has to do; chatBusy only chooses between sending now and
// queueing.
Plan plan(const QString &text, bool chatBusy)
{
    const Route r = route(text);
    Plan p;
    p.kind = r.kind;
    p.volume = r.volume;
    p.volumeDelta = r.volumeDelta;
    p.utterance = r.utterance;
    p.status = status(r);
    // Closing cancels the running chat, and the sentence itself is neither sent nor queued.
    if (r.kind == QStringLiteral("close_chat") || r.kind == QStringLiteral("close_front")) {
        p.cancelChat = true;
        p.close = r.kind == QStringLiteral("close_chat") ? QStringLiteral("chat") : QStringLiteral("front");
        return p;
    }
    // These commands are complete in themselves, so the chat is left alone.
    if (r.kind == QStringLiteral("stop_speaking") || r.kind.startsWith(QStringLiteral("setting_")))
        return p;
    // Exactly one of the two is set. It applies to plain questions and also to volume, mute,
    // picture and explain commands, which reach the chat as well.
    p.sendChat = !chatBusy;
    p.queueChat = chatBusy;
    if (r.kind == QStringLiteral("diagram") || r.kind == QStringLiteral("animation"))
        p.visual = r.kind;
    else if (r.kind == QStringLiteral("mute"))
        p.mute = true;
    else if (r.kind == QStringLiteral("unmute"))
        p.mute = false;
    return p;
}
}
