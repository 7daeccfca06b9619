/*
 * Chooses at most one usage tip to follow a tutor reply, and separately reads text-size commands
 * and does the arithmetic of the chat's text scale. Keywords in the reply and the user's sentence
 * yield weighted candidates, which are then dropped or reworded to suit the desk. The picker
 * removes repeated ids, prefers tips not yet shown today and writes its choice back into the
 * caller's TipState. Used commands are noted in that same state and lower later weights. Tip ids
 * tie the tables, the desk filter and the stored record together, so a renamed id loses its
 * history and its special handling.
 */
#include "DialogSkills.h"

#include "Dialog/WordLists.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace DialogSkills {
namespace {

Tip tip(const char16_t *id, const char16_t *text, const char *skill, const char *arg = "")
{
    return Tip{QString::fromUtf16(id), QString::fromUtf16(text),
               Action{QString::fromLatin1(skill), QString::fromLatin1(arg)}};
}

QStringList words(std::initializer_list<const char16_t *> list)
{
    QStringList out;
    for (const char16_t *w : list)
        out << QString::fromUtf16(w);
    return out;
}

using WordLists::containsAny;

// Whole numbers only: 3.0 reads, 2.5 and "3" make the record unreadable.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The bound lies just under 2^53, about 9.007e15, up to which a double holds whole numbers
    // exactly, so the cast below neither overflows nor loses a digit.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

// An absent key gives an empty map, while a value that is no object, or a single entry that is no
// whole number, gives nothing. Callers can therefore tell a missing member from a broken one.
std::optional<QMap<QString, qint64>> counts(const QJsonObject &root, const QString &key)
{
    QMap<QString, qint64> out;
    if (!root.contains(key))
        return out;
    const QJsonValue v = root.value(key);
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto n = wholeNumber(it.value());
        if (!n)
            return std::nullopt;
        out.insert(it.key(), *n);
    }
    return out;
}

QJsonObject countsJson(const QMap<QString, qint64> &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), double(it.value()));
    return o;
}

// The scale is the number of steps per unit: 1.3225 with scale 100 becomes 132.25, then 132, then
// 1.32.
double roundedTo(double value, double scale)
{
    return std::round(value * scale) / scale; // std::round: halves away from zero
}

} // namespace

TipState TipState::fresh(double installedAt)
{
    TipState s;
    s.installedAt = installedAt;
    return s;
}

QByteArray TipState::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("questions"), double(questions));
    o.insert(QStringLiteral("installedAt"), installedAt);
    o.insert(QStringLiteral("turn"), double(turn));
    o.insert(QStringLiteral("enabled"), enabled);
    o.insert(QStringLiteral("shown"), countsJson(shown));
    o.insert(QStringLiteral("lastTurn"), countsJson(lastTurn));
    o.insert(QStringLiteral("used"), QJsonArray::fromStringList(used));
    o.insert(QStringLiteral("shownDay"), countsJson(shownDay));
    return Json::write(o);
}

std::optional<TipState> TipState::fromJson(const QByteArray &bytes)
{
    const auto root = Json::parseObject(bytes);
    if (!root)
        return std::nullopt;
    TipState s;
    // Pairing each name with a pointer into s lets both counters share one check. An absent name
    // leaves the member's default in place.
    for (auto [key, field] : {std::pair{"questions", &s.questions}, std::pair{"turn", &s.turn}}) {
        const QString name = QString::fromLatin1(key);
        if (!root->contains(name))
            continue;
        const auto n = wholeNumber(root->value(name));
        if (!n)
            return std::nullopt;
        *field = *n;
    }
    if (root->contains(QStringLiteral("installedAt"))) {
        const QJsonValue v = root->value(QStringLiteral("installedAt"));
        if (!v.isDouble())
            return std::nullopt;
        s.installedAt = v.toDouble();
    }
    if (root->contains(QStringLiteral("enabled"))) {
        const QJsonValue v = root->value(QStringLiteral("enabled"));
        if (!v.isBool())
            return std::nullopt;
        s.enabled = v.toBool();
    }
    const auto shown = counts(*root, QStringLiteral("shown"));
    const auto lastTurn = counts(*root, QStringLiteral("lastTurn"));
    const auto shownDay = counts(*root, QStringLiteral("shownDay"));
    // Absent maps arrive here as empty maps, so only malformed ones end the read.
    if (!shown || !lastTurn || !shownDay)
        return std::nullopt;
    s.shown = *shown;
    s.lastTurn = *lastTurn;
    s.shownDay = *shownDay;
    if (root->contains(QStringLiteral("used"))) {
        const QJsonValue v = root->value(QStringLiteral("used"));
        if (!v.isArray())
            return std::nullopt;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return std::nullopt;
            s.used << item.toString();
        }
    }
    return s;
}

// Built once on first use. Row order matters: these tips all enter with the same weight and the
// picker takes the first of the heaviest, so a sentence naming both 动画 and 答案 gets the animation
// tip, unless that one was already shown today.
const QList<WantedTip> &wantedTips()
{
    static const QList<WantedTip> list{
        {words({u"动画", u"演示", u"动起来"}),
         tip(u"want-animation", u"💡 Tips：要动画请先框住一道题（双手捏合框题），再说「用动画讲」或按 D，我按这道题做成一步步的动画", "animation")},
        {words({u"脑图", u"思维导图", u"导图", u"知识图"}),
         tip(u"want-mindmap", u"💡 Tips：要脑图请在讲完一道题后说「画个思维导图」或按 M，我把这题的思路画出来", "mindmap")},
        {words({u"答案", u"结果是多少", u"最后得多少"}),
         tip(u"want-answer", u"💡 Tips：最终答案要导师授权，说「我要答案」会发给导师确认，确认后就能看", "answer")},
        {words({u"批改", u"改作业", u"打分", u"对不对"}),
         tip(u"want-grade", u"💡 Tips：把整页作业放在镜头下摆正，说「批改」，我会逐题判对错并在题上画 ✓ ✗", "grade")},
        {words({u"读出来", u"朗读", u"念一下", u"读一下", u"声音"}),
         tip(u"want-tts", u"💡 Tips：说「读一下」我把这条回复念出来，说「读快一点」「别读了」可以调", "help")},
        {words({u"两页", u"多页", u"几页", u"跨页", u"下一页也"}),
         tip(u"want-multishot", u"💡 Tips：要拍几页就说「拍两页然后批改」，每页放稳我自动拍，拍完说「拍完了」，跨页的题我会连起来看", "grade")},
        {words({u"摆正", u"倒了", u"反了", u"歪了"}),
         tip(u"want-orient", u"💡 Tips：画面方向不对就说「摆正画面」，我会自动转正", "help")},
    };
    return list;
}

qint64 randomPick(qint64 n)
{
    return n < 2 ? 0 : qint64(QRandomGenerator::global()->bounded(quint64(n)));
}

int hits(const QString &text, const QStringList &list)
{
    int total = 0;
    for (const QString &w : list) {
        // An empty word would be found at the same position forever, because the search below
        // advances by the word's length.
        if (w.isEmpty())
            continue;
        // Words are counted independently of each other, so a text holding 三角形 scores once for
        // that word and once more for 角 when both are listed.
        for (qsizetype at = text.indexOf(w); at >= 0; at = text.indexOf(w, at + w.size()))
            ++total;
    }
    return total;
}

// The offset is the one in force at that moment, so daylight saving is followed. 57600 seconds in
// a zone 28800 ahead of UTC gives 86400 / 86400 = day 1. Flooring instead of truncating keeps
// moments before 1970 on the right day.
qint64 dayOf(double seconds, const QTimeZone &zone)
{
    const qint64 whole = qint64(std::floor(seconds));
    const int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(whole, QTimeZone::utc()));
    return qint64(std::floor((seconds + offset) / 86400.0));
}

// 604800 seconds are seven days. Both limits must be passed to stop being new: 19 questions after
// eight days still counts as new.
bool isNewUser(const TipState &state, double now)
{
    return state.questions < 20 || now - state.installedAt < 604800.0;
}

namespace {

// Every tip that fits the reply and the sentence, whatever the desk has.
QList<WeightedTip> allCandidates(const QString &reply, const QString &user, bool onSystemModel, const QString &style);

// A tip as this desk can follow it; nothing when it rests on what the desk lacks.
std::optional<Tip> forDesk(Tip tip, const DeskMeans &desk)
{
    if (!desk.hands() && (tip.id == u"frame" || tip.id == u"gesture"))
        return std::nullopt;
    // Signed out, the unprompted answer tip is dropped, but want-answer stays because the user
    // asked for it; its text is replaced below with the login steps.
    if (!desk.signedIn && tip.id == u"answer")
        return std::nullopt;
    // How fast or whether to read is no choice where nothing read aloud is heard.
    if (!desk.heard && (tip.id == u"tts" || tip.id == u"want-tts"))
        return std::nullopt;
    // A page is put under the lens only where a phone or camera streams the desk.
    if (!desk.livePicture && (tip.id == u"grade" || tip.id == u"want-grade" || tip.id == u"want-multishot"))
        return std::nullopt;
    // This must come before typedWithoutMicrophone, since the new text also contains 说「, which
    // becomes 输入「 on a desk without a microphone.
    if (!desk.signedIn && tip.id == u"want-answer")
        tip.text = QStringLiteral("💡 Tips：最终答案要导师授权：先在「设置 → 系统 → 账号服务」登录并绑定导师，再说「我要答案」");
    // The phrase must match the tip table's wording to the character; a replacement that finds
    // nothing leaves the text silently unchanged.
    if (!desk.hands())
        tip.text.replace(QStringLiteral("（双手捏合框题）"), QStringLiteral("（用鼠标在题目上拖出框）"));
    // Without a camera there is no camera picture to go back to.
    if (!desk.livePicture)
        tip.text.replace(QStringLiteral("，只看摄像头画面"), QString());
    tip.text = typedWithoutMicrophone(std::move(tip.text), desk);
    return tip;
}

} // namespace

QString typedWithoutMicrophone(QString line, const DeskMeans &desk)
{
    if (!desk.microphone) {
        line.replace(QStringLiteral("、按住空格左边的键说话"), QString());
        line.replace(QStringLiteral("直接说或打字就行"), QStringLiteral("直接打字就行"));
        // The opening quote is part of the pattern, so only 说 in front of a quoted command
        // changes: 说「批改」 becomes 输入「批改」.
        line.replace(QStringLiteral("说「"), QStringLiteral("输入「"));
    }
    return line;
}

QList<WeightedTip> candidates(const QString &reply, const QString &user, bool onSystemModel, const QString &style,
                              const DeskMeans &desk)
{
    QList<WeightedTip> out = allCandidates(reply, user, onSystemModel, style);
    QList<WeightedTip> kept;
    // The tip is moved out of c, so afterwards only its weight may be read. Order is kept because
    // the picker settles equal weights by position.
    for (WeightedTip &c : out)
        if (const std::optional<Tip> tip = forDesk(std::move(c.tip), desk))
            kept.append({*tip, c.weight});
    return kept;
}

namespace {

// Weights form tiers. 1.0 and above wins outright in pickTipAmong, tips prompted by the wording or
// style weigh 0.4 to 0.9, and the standing list stays below 0.4 to fill in when little else fits.
QList<WeightedTip> allCandidates(const QString &reply, const QString &user, bool onSystemModel, const QString &style)
{
    QList<WeightedTip> out;
    for (const WantedTip &wanted : wantedTips())
        if (hits(user, wanted.words) > 0)
            out.append({wanted.tip, 2.0});
    if (onSystemModel)
        out.append({tip(u"model", u"💡 Tips：把你自己的大模型 API Key 粘贴到对话框，我会自动配好", "key_prompt"), 1.0});
    if (containsAny(user, {u"没懂", u"不懂", u"听不懂", u"啥意思", u"不明白", u"看不懂"}))
        out.append({tip(u"plain", u"💡 Tips：没听明白可以说「大白话」，我换个说法再讲一遍", "plain"), 0.9});
    if (containsAny(user, {u"太长", u"啰嗦", u"直接说", u"简单说", u"说重点"}) && style != u"minimal")
        out.append({tip(u"minimal", u"💡 Tips：嫌长可以说「换成极简风格」或「以后回答短一点」", "style", "minimal"), 0.85});
    const int f = hits(reply, words({u"第一步", u"第二步", u"首先", u"然后", u"接着", u"最后", u"下一步", u"步骤"}));
    // One 三角形 already gives g = 2 through 三角形 and 角, enough to offer the animation tip without any
    // step words.
    const int g = hits(reply + user, words({u"三角形", u"角", u"面积", u"体积", u"图像", u"坐标", u"运动", u"速度", u"轨迹",
                                            u"几何", u"圆", u"抛物线", u"平移", u"旋转", u"相遇", u"追及"}));
    // Since one count is at least 2, the weight is 0.7 or 0.8: f = 2 and g = 0 gives 0.5 + 0.1 * 2
    // = 0.7.
    if (f > 1 || g > 1)
        out.append({tip(u"animation", u"💡 Tips：这题适合看动画，说「用动画讲」我把它做成一步步的动画", "animation"),
                    0.5 + 0.1 * std::min(f + g, 3)});
    const int b = hits(reply, words({u"分类", u"情况", u"如果", u"否则", u"条件", u"分别", u"关系", u"一方面", u"另一方面",
                                     u"讨论", u"或者"}));
    if (b >= 2)
        out.append({tip(u"mindmap", u"💡 Tips：思路分支有点多，说「画个思维导图」帮你理一理", "mindmap"), 0.5 + 0.1 * std::min(b, 3)});
    if (style == u"socratic")
        out.append({tip(u"style", u"💡 Tips：想直接听方法可以说「换成详细讲解」，想更短说「换成极简风格」", "styles"), 0.4});
    // With no prompted tip the best three here are next, frame and esc. As tips are shown they
    // drop out for the day and lighter ones move up.
    static const QList<WeightedTip> always{
        {tip(u"next", u"💡 Tips：想接着往下讲，说「下一步」或按空格", "help"), 0.36},
        {tip(u"frame", u"💡 Tips：双手在题目两角捏合框住题目，松手就发送", "help"), 0.35},
        {tip(u"esc", u"💡 Tips：按 Esc 一次关掉动画、脑图和对话框，只看摄像头画面", "help"), 0.34},
        // The desk reads no touch-pad press of its own: typing and pasting go into the drawer's field.
        {tip(u"keyboard", u"💡 Tips：在问答最下面的输入框里可以直接打字，按 Ctrl+V 粘贴", "help"), 0.3},
        {tip(u"shortcuts", u"💡 Tips：外接蓝牙或 USB-C 小键盘后快捷键已就绪：空格解答或接着讲、回车打开问答、按住空格左边的键说话、Esc 关闭", "help"), 0.28},
        {tip(u"answer", u"💡 Tips：想看最终答案，说「我要答案」请导师授权", "answer"), 0.3},
        {tip(u"grade", u"💡 Tips：整页作业摆在镜头下说「批改」，我逐题判对错", "grade"), 0.27},
        {tip(u"gesture", u"💡 Tips：音量调到 0 会关掉手势框题，调回来就重新打开", "help"), 0.26},
        {tip(u"tts", u"💡 Tips：嫌读得慢说「读快一点」，不想听说「别读了」", "help"), 0.25},
        {tip(u"study", u"💡 Tips：说「学习记录」打开这次的学习过程页，可以扫码带走", "help"), 0.22},
        {tip(u"version", u"💡 Tips：说「现在什么版本」可以查看版本和正在用的模型", "version"), 0.2},
    };
    out.append(always);
    return out;
}

} // namespace

std::optional<Tip> pickTip(TipState &state, const QString &reply, const QString &user, bool onSystemModel,
                           const QString &style, double now, const std::function<qint64(qint64)> &pick,
                           const QTimeZone &zone)
{
    // With tips off the keyword search is skipped, but the call below still has to run because it
    // counts the turn.
    const QList<WeightedTip> found = state.enabled ? candidates(reply, user, onSystemModel, style) : QList<WeightedTip>();
    return pickTipAmong(state, found, now, pick, zone);
}

std::optional<Tip> pickTipAmong(TipState &state, const QList<WeightedTip> &found, double now,
                                const std::function<qint64(qint64)> &pick, const QTimeZone &zone)
{
    // Raised before the early returns, so replies without a tip count too, and lastTurn below
    // stores the raised number.
    ++state.turn;
    if (!state.enabled)
        return std::nullopt;
    const qint64 today = dayOf(now, zone);
    // For a repeated id the first entry stays, even if a later one weighs more.
    QList<WeightedTip> unique;
    for (const WeightedTip &c : found)
        if (std::none_of(unique.begin(), unique.end(), [&](const WeightedTip &u) { return u.tip.id == c.tip.id; }))
            unique.append(c);
    if (unique.isEmpty())
        return std::nullopt;

    QList<WeightedTip> fresh;
    for (const WeightedTip &c : unique)
        if (!state.shownDay.contains(c.tip.id) || state.shownDay.value(c.tip.id) != today)
            fresh.append(c);

    Tip chosen;
    if (!fresh.isEmpty()) {
        double best = 0;
        // Works on copies, so the caller's list keeps its weights. A used animation tip falls from
        // 0.8 to 0.16, below every unused standing tip. Ids starting with want- are exempt because
        // they answer a wish just expressed.
        for (WeightedTip &c : fresh) {
            if (!c.tip.id.startsWith(u"want-") && state.used.contains(c.tip.id))
                c.weight *= 0.2;
            best = std::max(best, c.weight);
        }
        // The exact comparison below is sound because best was copied from one of these weights,
        // so find_if always finds an element.
        if (best >= 1) {
            chosen = std::find_if(fresh.begin(), fresh.end(), [&](const WeightedTip &c) { return c.weight == best; })->tip;
        } else {
            // Stable, so equal weights keep candidate order and the top three do not vary between
            // runs.
            std::stable_sort(fresh.begin(), fresh.end(),
                             [](const WeightedTip &a, const WeightedTip &b) { return a.weight > b.weight; });
            const qint64 k = std::min<qint64>(3, fresh.size());
            // Whatever pick returns is folded into 0 to k - 1: with k = 3, a result of -1 leaves
            // -1 and becomes 2. Without a pick function the heaviest tip is taken. k is at least 1
            // because fresh is not empty.
            qint64 at = pick ? pick(k) % k : 0;
            if (at < 0)
                at += k;
            chosen = fresh.at(at).tip;
        }
    } else {
        // Everything was shown today: the one shown longest ago comes round again.
        auto oldest = unique.constBegin();
        // Weights play no part here. An id without a recorded turn counts as -1, before any
        // counted turn, and the strict comparison keeps the earlier candidate on a tie.
        for (auto it = unique.constBegin(); it != unique.constEnd(); ++it)
            if (state.lastTurn.value(it->tip.id, -1) < state.lastTurn.value(oldest->tip.id, -1))
                oldest = it;
        chosen = oldest->tip;
    }
    // Recorded only once a tip is chosen: shownDay holds it back while other candidates are still
    // unshown today, and lastTurn orders the repeats after that.
    state.shown[chosen.id] = state.shown.value(chosen.id, 0) + 1;
    state.lastTurn[chosen.id] = state.turn;
    state.shownDay[chosen.id] = today;
    return chosen;
}

// Translates a command name into the ids of the tips that teach it, as one command can cover two
// tips. An unlisted command leaves the state as it was.
void markUsed(TipState &state, const QString &skill)
{
    QStringList ids;
    if (skill == u"style" || skill == u"length")
        ids = {QStringLiteral("style"), QStringLiteral("minimal")};
    else if (skill == u"tts")
        ids = {QStringLiteral("tts")};
    else if (skill == u"keyboard" || skill == u"shortcuts")
        ids = {QStringLiteral("keyboard"), QStringLiteral("shortcuts")};
    else if (QStringList{QStringLiteral("animation"), QStringLiteral("mindmap"), QStringLiteral("plain"),
                         QStringLiteral("answer"), QStringLiteral("version"), QStringLiteral("grade")}
                 .contains(skill))
        ids = {skill};
    for (const QString &id : ids)
        if (!state.used.contains(id))
            state.used << id;
}

std::optional<Action> textSizeAction(const QString &n)
{
    // The limit counts visible characters; anything longer is taken as an ordinary sentence rather
    // than a command.
    if (n.isEmpty() || Text::graphemeCount(n) > 14)
        return std::nullopt;
    // Sentences about characters, not about the text size.
    if (containsAny(n, {u"字数", u"数字", u"汉字", u"名字", u"关键字", u"字母", u"字幕", u"字典", u"生字", u"字符", u"识字",
                     u"写字", u"字帖", u"字词", u"单字"}))
        return std::nullopt;
    if (!containsAny(n, {u"字号", u"字体", u"文字", u"字"}))
        return std::nullopt;
    const auto size = [](const char *arg) { return Action{QStringLiteral("text_size"), QString::fromLatin1(arg)}; };
    // The second list is stricter than the check above: a lone 字 is not enough to reset, so 恢复默认字体
    // resets while 字恢复默认 matches nothing.
    if (containsAny(n, {u"恢复", u"默认", u"还原", u"重置"}) && containsAny(n, {u"字号", u"字体", u"文字", u"大小"}))
        return size("reset");
    // A complaint ("太小") asks for the opposite of its adjective, so it goes before the requests.
    if (containsAny(n, {u"太小", u"有点小", u"偏小", u"很小", u"好小", u"过小", u"不够大", u"小了", u"看不清", u"看不见", u"看不到"}))
        return size("up");
    if (containsAny(n, {u"太大", u"有点大", u"偏大", u"很大", u"好大", u"过大", u"大了"}))
        return size("down");
    // Tested after the complaints, so 字小了 has already returned up, while 字小一点 reaches this line
    // and gives down. A request matching both this list and the next also gives down.
    if (containsAny(n, {u"小一点", u"小点", u"小些", u"调小", u"缩小", u"变小", u"减小", u"再小", u"小号", u"更小", u"小一号"}))
        return size("down");
    if (containsAny(n, {u"大一点", u"大点", u"大些", u"调大", u"放大", u"变大", u"增大", u"加大", u"再大", u"大号", u"更大", u"大一号"}))
        return size("up");
    return std::nullopt;
}

namespace TextScale {

double clamp(double scale)
{
    if (!(scale >= minScale)) // also not a number
        return minScale;
    // Both limits are whole hundredths, so rounding after the cut cannot leave the range.
    return roundedTo(std::min(scale, maxScale), 100);
}

// Rounding happens at every step: 1.0 goes to 1.15, then 1.3225 is stored as 1.32. At a limit the
// scale stays put, as 2.2 * 1.15 = 2.53 is cut back to 2.2.
double next(double scale, bool bigger)
{
    return clamp(bigger ? scale * step : scale / step);
}

QString percent(double scale)
{
    // Rounded before the cast because 1.15 * 100 comes out slightly under 115 in floating point
    // and would be cut to 114.
    return QString::number(qint64(std::round(scale * 100))) + u'%';
}

double lineSpacing(double fontSize)
{
    // A size of 15.5 gives 7.75, which rounds up to 7.8.
    return roundedTo(fontSize * 0.5, 10);
}

} // namespace TextScale
} // namespace DialogSkills
