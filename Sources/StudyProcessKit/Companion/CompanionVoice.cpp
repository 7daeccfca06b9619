#include "CompanionVoice.h"

#include "Support/Text.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

int uniform(int n)
{
    return int(QRandomGenerator::global()->bounded(quint32(std::max(n, 1))));
}

int roundedWords(int words)
{
    const int rem = ((words % 50) + 50) % 50;
    return words - rem;
}

struct Milestone {
    const char *key;
    bool (*due)(const CompanionVoice::Ctx &);
};

const Milestone milestones[] = {
    {"min10", [](const CompanionVoice::Ctx &c) { return c.minutes >= 10; }},
    {"min20", [](const CompanionVoice::Ctx &c) { return c.minutes >= 20; }},
    {"min30", [](const CompanionVoice::Ctx &c) { return c.minutes >= 30; }},
    {"pages3", [](const CompanionVoice::Ctx &c) { return c.pages >= 3; }},
    {"ask3", [](const CompanionVoice::Ctx &c) { return c.questions >= 3; }},
    {"break45", [](const CompanionVoice::Ctx &c) { return c.minutes >= 45; }},
    {"min60", [](const CompanionVoice::Ctx &c) { return c.minutes >= 60; }},
    {"pages6", [](const CompanionVoice::Ctx &c) { return c.pages >= 6; }},
    {"ask6", [](const CompanionVoice::Ctx &c) { return c.questions >= 6; }},
    {"break90", [](const CompanionVoice::Ctx &c) { return c.minutes >= 90; }},
    {"min120", [](const CompanionVoice::Ctx &c) { return c.minutes >= 120; }},
    {"pages10", [](const CompanionVoice::Ctx &c) { return c.pages >= 10; }},
    {"words", [](const CompanionVoice::Ctx &c) { return c.words >= 200 && c.pages >= 1; }},
};

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isQuote(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case 0x201C: case 0x201D: case 0x300C: case 0x300D:
        return true;
    default:
        return false;
    }
}

QString withoutQuotes(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isQuote(text.at(from)))
        ++from;
    while (to > from && isQuote(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

const QStringList CompanionVoice::morning{
    S("早上好呀，你来啦！"), S("早安～今天也精神满满！"), S("早呀，新的一天开始啦！"),
    S("你来得真早，早上好！"), S("早上好，今天也一起加油吧！"), S("早～又见面啦！"),
};
const QStringList CompanionVoice::day{
    S("嗨，你来啦！"), S("你回来啦～"), S("下午好呀，又见面啦！"), S("你在这儿呀！"),
    S("来啦来啦～"), S("嗨，等你好一会儿啦！"), S("欢迎回来！"),
};
const QStringList CompanionVoice::evening{
    S("晚上好，你来啦！"), S("嗨，辛苦啦，我们继续吧！"), S("晚上好呀，今天也要加油哦～"),
    S("你来啦，今天过得怎么样？"), S("晚上好，一起学一会儿吧！"), S("忙了一天，辛苦啦，我陪你。"),
};
const QStringList CompanionVoice::late{
    S("这么晚还在学，辛苦啦，学一会儿就早点休息吧。"), S("夜深了，我陪你再学一小会儿，别熬太晚哦。"),
    S("不早啦，学完这一点就去睡觉吧～"), S("这么晚了还这么努力，真了不起，记得早点休息。"),
    S("夜里学习要照顾好眼睛哦，我陪着你。"), S("再坚持一小会儿，然后好好睡一觉。"),
};
const QStringList CompanionVoice::anytime{S("你好呀！"), S("见到你真开心！")};
const QStringList CompanionVoice::prompts{
    S("今天想学点什么？"), S("先从哪一科开始呀？"), S("准备好了就开始吧，我陪着你。"),
    S("有不会的，随时问我。"), S("今天打算学多久呢？"), S("想先做点什么？"),
};
const QStringList CompanionVoice::startLines{
    S("好，我陪着你。"), S("开始啦，我就在旁边。"), S("我们一起来，慢慢来。"), S("你专心学，我在这儿。"),
    S("加油，不着急～"), S("好嘞，开始吧！"), S("我在呢，放心学。"),
};
const QStringList CompanionVoice::stuckLines{
    S("这一页停了一会儿，是遇到难处了吗？想要提示就问我。"), S("慢慢想，不会的话我可以给你一点点提示。"),
    S("卡住也没关系，说「我不会」，我陪你一步步来。"), S("要不要换个角度想一想？需要的话我来帮你。"),
    S("别着急，难的地方多想一会儿很正常。"), S("想不出来也很棒，说明你在认真想。需要提示就喊我～"),
};
const QStringList CompanionVoice::farewellLines{
    S("辛苦啦，这次学了 {min} 分钟，歇一歇吧～"), S("今天先到这儿，{min} 分钟的努力很了不起！"),
    S("这一段学得很认真，{min} 分钟，棒棒的！"), S("休息一下吧，我在这儿等你回来。"),
    S("做得不错！{min} 分钟，下次继续～"), S("累了就歇会儿，学得真好。"),
};
const QStringList CompanionVoice::minutesLines{
    S("看，我们已经学了 {min} 分钟啦，继续保持！"), S("{min} 分钟了，你真能坚持！"),
    S("已经 {min} 分钟了，状态不错哦～"), S("{min} 分钟，一点一点积累，很棒！"),
    S("哇，{min} 分钟过去啦，继续加油！"), S("专注了 {min} 分钟，给自己点个赞～"),
    S("学了 {min} 分钟，越来越投入啦！"),
};
const QStringList CompanionVoice::pagesLines{
    S("今天已经翻过 {pages} 页啦，真认真！"), S("{pages} 页都看过了，进度不错～"),
    S("一页一页来，已经 {pages} 页了，加油！"), S("翻到第 {pages} 页啦，稳稳的！"),
    S("{pages} 页了，你一直很专注呢。"), S("已经看了 {pages} 页，辛苦啦，继续～"),
};
const QStringList CompanionVoice::asksLines{
    S("已经问了 {q} 个问题，爱思考的你真棒！"), S("{q} 个问题，每一个都是进步～"),
    S("多问几个为什么，你已经问了 {q} 个啦！"), S("问了 {q} 个问题，好奇心真好！"),
    S("{q} 个问题都认真想过了，很了不起。"), S("会提问的人进步最快，已经 {q} 个了～"),
};
const QStringList CompanionVoice::breaksLines{
    S("学了 {min} 分钟啦，站起来动一动、喝口水吧～"), S("眼睛也累了吧，看看远处，休息一下再来。"),
    S("{min} 分钟了，该歇一歇啦，回来我们再继续！"), S("伸个懒腰吧，休息几分钟再学效果更好。"),
    S("辛苦啦，先放松一下，我在这儿等你。"), S("学了好一阵了，喝点水、走一走再来～"),
};
const QStringList CompanionVoice::wordsLines{
    S("这一页内容不少呢，大约 {words} 个字，一点点看，不着急。"), S("这么多字也不怕，慢慢来，我陪着你。"),
    S("内容有点多，分成小段看会轻松些～"), S("字不少哦，看累了就停一停。"),
    S("这一页有 {words} 字上下，耐心一点，你可以的。"), S("大段大段的字，别急，一句一句读。"),
};
const QStringList CompanionVoice::banned{
    S("检测"), S("记录"), S("识别"), S("摄像"), S("监控"), S("上传"), S("已记"),
    S("已录"), S("正在看"), S("拍摄"), S("采集"), S("追踪"), S("跟踪"),
};
const QStringList CompanionVoice::subjects{
    S("数学"), S("语文"), S("英语"), S("物理"), S("化学"), S("生物"),
    S("历史"), S("地理"), S("政治"), S("作文"), S("方程"), S("古诗"),
};

QStringList CompanionVoice::allTemplates()
{
    return morning + day + evening + late + anytime + prompts + startLines + minutesLines + pagesLines
        + asksLines + wordsLines + stuckLines + breaksLines + farewellLines;
}

CompanionVoice::CompanionVoice(Next next)
    : m_next(next ? std::move(next) : Next(uniform))
{
}

QString CompanionVoice::pick(const QString &key, const QStringList &lines)
{
    const int n = int(lines.size());
    if (n == 0)
        return {};
    int i = m_next(n) % std::max(n, 1);
    if (i < 0)
        i += n;
    const auto last = m_last.constFind(key);
    if (n >= 2 && last != m_last.constEnd() && *last == i)
        i = (i + 1) % n;
    m_last.insert(key, i);
    return lines.at(i);
}

QString CompanionVoice::greet(int hour)
{
    if (hour >= 5 && hour <= 10)
        return pick(QStringLiteral("greet.morning"), morning + anytime) + u' ' + pick(QStringLiteral("greet.prompt"), prompts);
    if (hour >= 11 && hour <= 17)
        return pick(QStringLiteral("greet.day"), day + anytime) + u' ' + pick(QStringLiteral("greet.prompt"), prompts);
    if (hour >= 18 && hour <= 21)
        return pick(QStringLiteral("greet.evening"), evening + anytime) + u' ' + pick(QStringLiteral("greet.prompt"), prompts);
    return pick(QStringLiteral("greet.late"), late);
}

QString CompanionVoice::start()
{
    return pick(QStringLiteral("start"), startLines);
}

QString CompanionVoice::stuck()
{
    return pick(QStringLiteral("stuck"), stuckLines);
}

QString CompanionVoice::farewell(const Ctx &ctx)
{
    return fill(pick(QStringLiteral("farewell"), farewellLines), ctx);
}

std::optional<QString> CompanionVoice::nextMilestone(const Ctx &ctx, const QSet<QString> &done)
{
    for (const Milestone &m : milestones) {
        const QString key = QString::fromLatin1(m.key);
        if (m.due(ctx) && !done.contains(key))
            return key;
    }
    return std::nullopt;
}

QString CompanionVoice::milestone(const QString &key, const Ctx &ctx)
{
    if (key.startsWith(QLatin1String("min")))
        return fill(pick(QStringLiteral("m.minutes"), minutesLines), ctx);
    if (key.startsWith(QLatin1String("pages")))
        return fill(pick(QStringLiteral("m.pages"), pagesLines), ctx);
    if (key.startsWith(QLatin1String("ask")))
        return fill(pick(QStringLiteral("m.asks"), asksLines), ctx);
    if (key.startsWith(QLatin1String("break")))
        return fill(pick(QStringLiteral("m.breaks"), breaksLines), ctx);
    return fill(pick(QStringLiteral("m.words"), wordsLines), ctx);
}

QString CompanionVoice::fill(QString line, const Ctx &ctx)
{
    line.replace(QStringLiteral("{min}"), QString::number(ctx.minutes));
    line.replace(QStringLiteral("{pages}"), QString::number(ctx.pages));
    line.replace(QStringLiteral("{q}"), QString::number(ctx.questions));
    line.replace(QStringLiteral("{words}"), QString::number(roundedWords(ctx.words)));
    return line;
}

bool CompanionVoice::clean(const QString &text)
{
    return std::none_of(banned.cbegin(), banned.cend(), [&](const QString &w) { return text.contains(w); });
}

std::optional<QString> CompanionVoice::acceptLearned(const std::optional<QString> &reply)
{
    const QString text = withoutQuotes(Text::trimmed(reply.value_or(QString())));
    QString line;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        const QString piece = Text::trimmedBlanks(text.mid(from, i - from));
        from = i + 1;
        if (!piece.isEmpty()) {
            line = piece;
            break;
        }
    }
    const qsizetype length = Text::graphemeCount(line);
    if (length < 6 || length > 40 || !clean(line))
        return std::nullopt;
    if (line.contains(QLatin1String("http")) || line.contains(u'@'))
        return std::nullopt;
    if (std::any_of(subjects.cbegin(), subjects.cend(), [&](const QString &w) { return line.contains(w); }))
        return std::nullopt;
    return line;
}

QString CompanionVoice::band(int hour)
{
    if (hour >= 5 && hour <= 10)
        return S("早上");
    if (hour >= 11 && hour <= 13)
        return S("中午");
    if (hour >= 14 && hour <= 17)
        return S("下午");
    if (hour >= 18 && hour <= 21)
        return S("晚上");
    return S("深夜");
}

std::pair<QString, QString> CompanionVoice::coachPrompt(const Ctx &ctx)
{
    const QString system = S("你是陪孩子学习的温柔伙伴。根据下面的学习情况，说一句不超过 30 个字的鼓励的话，口语化、亲切，"
                             "像朋友聊天。要求：只用给出的数字和情况；不要提具体科目、题目内容、姓名；"
                             "不要出现“记录”“检测”“识别”“摄像头”这些词；不要给题目答案；只输出这一句话。");
    QStringList facts{S("已经学了 ") + QString::number(ctx.minutes) + S(" 分钟")};
    if (ctx.pages >= 1)
        facts << S("翻过 ") + QString::number(ctx.pages) + S(" 页");
    if (ctx.questions >= 1)
        facts << S("问过 ") + QString::number(ctx.questions) + S(" 个问题");
    if (ctx.words >= 1)
        facts << S("这一页大约 ") + QString::number(roundedWords(ctx.words)) + S(" 个字");
    if (ctx.stuck)
        facts << S("在同一页停了比较久");
    facts << S("现在是") + band(ctx.hour);
    return {system, facts.join(S("；")) + S("。")};
}
