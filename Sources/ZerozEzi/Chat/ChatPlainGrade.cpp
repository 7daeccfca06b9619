/*
 * Builds the request that asks a model to grade a photographed page, reads the model's JSON answer
 * and turns the result into chat text. parseGrade cuts the object out of the reply, and for each
 * item normalizeVerdict reduces the model's verdict to one of four words before checkedVerdict
 * compares the two answers and may overrule it. formatGradeBubble and gradeFollowAsk then work
 * from the resulting items and number them through gradeNumber, so both need an item's index in
 * the same list. The only lasting state is constant: patterns and the request text, held in
 * function-local statics built on first use.
 */
#include "ChatPlain.h"

#include "Support/Json.h"
#include "Support/Regex.h"
#include "Support/Text.h"

#include <QStringList>
#include <cmath>

namespace ChatPlain {
namespace {

using Regex::compiled;

constexpr qsizetype noteLimit = 160;

const QRegularExpression &stripPattern()
{
    // "选项" must stand before "选" in the alternation: with "选" tried first, "选项B" would leave "项B",
    // which shortChoice rejects.
    static const QRegularExpression strip = compiled(QStringLiteral(R"([\s()（）.。,，、:：]|选项|选|答案|应为|是)"));
    return strip;
}

const QRegularExpression &shortChoice()
{
    // The anchors make the whole stripped text count, so a sentence that merely holds a "B" is no
    // option. Letters A to G may come in groups of up to four for multiple choice; T, F and the
    // marks stand alone.
    static const QRegularExpression choice = compiled(QStringLiteral(R"(^(?:[A-G]{1,4}|[0-9]{1,4}|[√×TF对错])$)"));
    return choice;
}

// An answer read as a number, decimal point kept: "答案：3.50" -> 3.5. Stripping alone would
// turn "3.5" into "35" and "3.50" into "350".
std::optional<double> numericAnswer(const QString &text)
{
    // The same list as in stripPattern except for the ASCII point, which must survive here. A
    // filler word added to one belongs in the other too, or the two readings of one answer drift
    // apart.
    static const QRegularExpression strip = compiled(QStringLiteral(R"([\s()（）。,，、:：]|选项|选|答案|应为|是)"));
    static const QRegularExpression number = compiled(QStringLiteral(R"(^(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)$)"));
    QString t = text.toUpper();
    t.remove(strip);
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Lets the model send a value as text, number or boolean: an id of 3 and an id of "3" both give
// "3". Values of other kinds become empty text, which callers treat as not given.
QString scalarText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return Text::trimmed(v.toString());
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers go through an integer so that 1000000 does not print as "1e+06"; the bound
        // keeps the cast well inside the range of qint64.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e12)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return {}; // null, absent, arrays and objects
    }
}

// A member, or the fallback member when the first key is absent altogether.
QJsonValue memberOr(const QJsonObject &o, const QString &key, const QString &fallback)
{
    // A key that is present with null still wins over the fallback, so a null verdict ends as
    // "unclear" even if "result" is filled.
    return o.contains(key) ? o.value(key) : o.value(fallback);
}

std::optional<int> parseScore(const QJsonValue &v)
{
    double value = 0;
    if (v.isDouble()) {
        value = v.toDouble();
    } else if (v.isString()) {
        // Takes the first number in the text, so "85分" and "85/100" both give 85.
        static const QRegularExpression number = compiled(QStringLiteral(R"(\d+(?:\.\d+)?)"));
        const QRegularExpressionMatch m = number.match(v.toString());
        if (!m.hasMatch())
            return std::nullopt;
        bool ok = false;
        value = m.captured(0).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Out-of-range scores are dropped, not clamped, and the test comes before rounding: 99.5
    // becomes 100, while 100.4 gives no score.
    if (!std::isfinite(value) || value < 0 || value > 100)
        return std::nullopt;
    return static_cast<int>(std::round(value)); // halves away from zero
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Whole-text comparison, for words too short or too common to search for inside a text: "x" occurs
// in many words, and "correct" sits inside "incorrect".
bool isOneOf(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text == QStringView(word))
            return true;
    }
    return false;
}

QString cutNote(const QString &note)
{
    return Text::graphemePrefix(note, noteLimit);
}

} // namespace

QString gradeUser(const QString &note)
{
    // The keys named in the sample object are the ones parseGrade looks up, and the four verdict
    // words are those normalizeVerdict returns. Change them together.
    static const QString request = QStringList{
        QStringLiteral("请按你在图上读到的题目逐题批改，不要把整页收成一题。"),
        QStringLiteral("每一题按顺序做三步：1. student 写学生实际写下或选的答案（选择题写字母；括号里、横线上、题号旁的手写都要看；没写就写「空白」，认不出就写「看不清」）；2. answer 写你根据图上的原文、题干和选项自己做出的正确答案（阅读题要回原文找依据，不要猜）；3. 两者一致才是 correct，不一致是 wrong，student 是空白就是 blank，看不清就是 unclear。"),
        QStringLiteral("题旁已经有红笔圈、×，或写着「订」「订正」「改」加一个答案的，是学生做错后订正过：student 写原来的答案，按原来的答案批，note 里写「已订正为某某」。"),
        QStringLiteral("只输出一个 JSON 对象，不要 markdown。格式："),
        QStringLiteral(R"({"items": [{"id": "1", "student": "A", "answer": "B", "verdict": "wrong", "note": "一句话"}], "score": 85, "summary": "两三句中文总结"})"),
        QStringLiteral("id 用试卷上印的题号，例如 1、2、3，不要用 b1 这种编号。verdict 只能是 correct、wrong、blank、unclear。"),
        QStringLiteral("correct 是作答正确，wrong 是作答或关键步骤错误，blank 是没有作答，unclear 是写了但看不清。"),
        QStringLiteral("wrong 的 note 要写明错在哪一步、原文依据在哪一句，学生之后会追问这一题为什么错。"),
        QStringLiteral("summary 说明得分原因和主要错在哪里。"),
    }.join(u'\n');
    const QString supplement = studentSupplement(note);
    return supplement.isEmpty() ? request : request + u'\n' + supplement;
}

std::optional<GradeParsed> parseGrade(const QString &reply)
{
    QString text = Text::trimmed(reply);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text = stripCodeFences(text);
    // Taking the span from the first "{" to the last "}" tolerates prose around the object. If
    // that prose has braces of its own, the span no longer parses and the reply counts as an
    // ordinary answer.
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    const auto root = Json::parseObject(text.mid(open, close - open + 1).toUtf8());
    if (!root)
        return std::nullopt;

    GradeParsed parsed;
    parsed.summary = scalarText(memberOr(*root, QStringLiteral("summary"), QStringLiteral("comment")));
    parsed.score = parseScore(root->value(QStringLiteral("score")));
    const QJsonArray list = Json::array(*root, QStringLiteral("items"))
                                .value_or(Json::array(*root, QStringLiteral("questions")).value_or(QJsonArray()));
    // Elements that are not objects are skipped without a gap, so later positions count only the
    // items kept.
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        const QString said = normalizeVerdict(memberOr(o, QStringLiteral("verdict"), QStringLiteral("result")));
        const QString student = scalarText(o.value(QStringLiteral("student")));
        const QString answer = scalarText(o.value(QStringLiteral("answer")));
        GradeItem item;
        item.verdict = checkedVerdict(said, student, answer);
        QString note = scalarText(memberOr(o, QStringLiteral("note"), QStringLiteral("comment")));
        note.replace(u'\n', u' ');
        note = cutNote(note);
        // Uses the verdict after the check, so an answer the model passed but the comparison
        // failed still gets its explanation: "A" against "B" gives "你写的是A，应为B。" and then the
        // model's note. The second cut keeps the total within noteLimit, at the cost of the note's
        // end.
        if (item.verdict == QLatin1String("wrong") && !student.isEmpty() && !answer.isEmpty())
            note = cutNote(QStringLiteral("你写的是") + student + QStringLiteral("，应为") + answer + u'。' + note);
        item.note = note;
        item.id = scalarText(o.value(QStringLiteral("id")));
        parsed.items.append(item);
    }
    // A score alone is not a grading: {"score": 85} gives nullopt, while a summary without items
    // is accepted.
    if (parsed.items.isEmpty() && parsed.summary.isEmpty())
        return std::nullopt;
    return parsed;
}

// Maps each of its own four results to itself, so verdictLabel and gradeFollowAsk can pass a
// stored verdict through it again.
QString normalizeVerdict(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("correct") : QStringLiteral("wrong");
    QString v = scalarText(value).toLower();
    v.remove(u' ');
    v.remove(u'\n');
    if (v.isEmpty())
        return QStringLiteral("unclear");
    // Order matters: "不对" holds "对" and "答错" must not reach the later lists.
    if (containsAny(v, {u"不对", u"不正确", u"错误", u"答错", u"wrong", u"incorrect"})
        || isOneOf(v, {u"错", u"×", u"✗", u"x"}) || v.startsWith(u'错'))
        return QStringLiteral("wrong");
    if (containsAny(v, {u"空白", u"未作答", u"没写", u"未答", u"blank"}))
        return QStringLiteral("blank");
    if (containsAny(v, {u"看不清", u"不清楚", u"无法", u"unclear", u"unknown"}))
        return QStringLiteral("unclear");
    if (isOneOf(v, {u"对", u"正确", u"答对", u"✓", u"✔", u"correct", u"right", u"true"}) || v.startsWith(u'对'))
        return QStringLiteral("correct");
    // Wording that fits no list is not guessed at: "partly correct" ends here.
    return QStringLiteral("unclear");
}

std::optional<QString> shortAnswer(const QString &text)
{
    QString t = text.toUpper();
    t.remove(stripPattern());
    // Text made only of filler, such as "是", is empty by now and is not a short answer.
    if (t.isEmpty() || !shortChoice().match(t).hasMatch())
        return std::nullopt;
    return t;
}

QString checkedVerdict(const QString &said, const QString &student, const QString &answer)
{
    // What the student field says about itself outranks the model's verdict, so "空白" marked
    // "wrong" becomes "blank".
    if (containsAny(student, {u"看不清", u"unclear"}))
        return QStringLiteral("unclear");
    if (containsAny(student, {u"空白", u"未作答", u"没写", u"未答", u"blank"}))
        return QStringLiteral("blank");
    const auto mine = shortAnswer(student);
    // Without a short answer on both sides the model's verdict stands. That covers sentences,
    // "1/2", "-3" and "12.345", which strips to five digits.
    if (!mine)
        return said;
    const auto right = shortAnswer(answer);
    if (!right)
        return said;
    const auto mineNumber = numericAnswer(student);
    const auto rightNumber = numericAnswer(answer);
    // Numbers are compared by value because stripping drops the point: "1.5" and "15" both strip
    // to "15" yet must differ, and "0.5" must equal ".5". Options and marks compare as stripped
    // text.
    const bool same = (mineNumber && rightNumber) ? *mineNumber == *rightNumber : *mine == *right;
    return same ? QStringLiteral("correct") : QStringLiteral("wrong");
}

QString verdictLabel(const QString &verdict)
{
    const QString v = normalizeVerdict(QJsonValue(verdict));
    if (v == QLatin1String("correct"))
        return QStringLiteral("对");
    if (v == QLatin1String("wrong"))
        return QStringLiteral("错");
    if (v == QLatin1String("blank"))
        return QStringLiteral("未作答");
    return QStringLiteral("看不清");
}

QString gradeNumber(const GradeItem &item, qsizetype index)
{
    static const QRegularExpression shortId = compiled(QStringLiteral(R"(^\d{1,2}$)"));
    return shortId.match(item.id).hasMatch() ? item.id : QString::number(index + 1);
}

QString formatGradeBubble(int page, std::optional<int> score, const QString &summary,
                          const QList<GradeItem> &items, bool hasPageLink)
{
    QStringList lines;
    // Tests whether a score exists, not its value, so a score of 0 shows as "0分".
    const QString scoreText = score ? QString::number(*score) + u'分' : QStringLiteral("未出分");
    lines.append(u'第' + QString::number(page < 1 ? 1 : page) + QStringLiteral("张已批改，") + scoreText + u'。');
    const QString trimmedSummary = Text::trimmed(summary);
    if (!trimmedSummary.isEmpty())
        lines.append(trimmedSummary);
    if (!items.isEmpty()) {
        lines.append(QStringLiteral("各题："));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const GradeItem &item = items.at(i);
            lines.append(u'第' + gradeNumber(item, i) + QStringLiteral("题 ") + verdictLabel(item.verdict) + u'。'
                         + item.note);
        }
    }
    lines.append(hasPageLink ? QStringLiteral("可以接着问某一题为什么错。点击链接打开批改网页。")
                             : QStringLiteral("可以接着问某一题为什么错。"));
    return lines.join(u'\n');
}

QString gradeFollowAsk(const GradeItem &item, qsizetype index)
{
    QString ask = QStringLiteral("请只讲第") + gradeNumber(item, index) + QStringLiteral("题。批改结果是")
        + verdictLabel(item.verdict) + u'。';
    if (!item.note.isEmpty()) {
        ask += item.note;
        if (!item.note.endsWith(u'?') && !item.note.endsWith(u'.') && !item.note.endsWith(u'!'))
            ask += u'?';
    }
    const QString verdict = normalizeVerdict(QJsonValue(item.verdict));
    if (verdict == QLatin1String("wrong"))
        return ask + QStringLiteral("请说明错在哪一步，并给一个可以接着做的小问题。");
    if (verdict == QLatin1String("correct"))
        return ask + QStringLiteral("请用两句说出这一题的关键步骤。");
    if (verdict == QLatin1String("blank"))
        return ask + QStringLiteral("学生还没有做这一题，请给一个解题思路的开头。");
    // Reached for "unclear" and for an empty or unknown verdict, which normalizeVerdict turns into
    // "unclear".
    return ask + QStringLiteral("请说明这一题卷面上看不清的地方。");
}

} // namespace ChatPlain
