/*
 * Interprets what a pupil says or types around shooting several pages, by looking for fixed
 * phrases, and judges and describes the pages shot. detectStart() recognises the wish to begin,
 * inSessionCommand() reads each later text, and promptNote() turns the goal and page count into
 * the request. Many phrases contain one another, so the order of the tests, and of some lists,
 * decides the outcome. Apart from the constant lists no state is kept between calls.
 */
#include "MultiPage/MultiShotRules.h"
#include "Support/Text.h"

#include <QPair>
#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Page numbers as the pupil says or types them, in a fixed order.
const QList<QPair<QString, int>> &cnDigits()
{
    // Page one is missing because two is the smallest target for several pages;
    // extractPageNumber() looks for it separately.
    static const QList<QPair<QString, int>> digits{
        {QStringLiteral("两"), 2}, {QStringLiteral("二"), 2}, {QStringLiteral("俩"), 2}, {QStringLiteral("2"), 2},
        {QStringLiteral("三"), 3}, {QStringLiteral("3"), 3}, {QStringLiteral("四"), 4}, {QStringLiteral("4"), 4},
        {QStringLiteral("五"), 5}, {QStringLiteral("5"), 5}, {QStringLiteral("六"), 6}, {QStringLiteral("6"), 6},
        {QStringLiteral("七"), 7}, {QStringLiteral("7"), 7}, {QStringLiteral("八"), 8}, {QStringLiteral("8"), 8},
    };
    return digits;
}

const QStringList &startPhrases()
{
    static const QStringList phrases{
        QStringLiteral("拍两页"), QStringLiteral("拍2页"), QStringLiteral("拍几页"), QStringLiteral("拍多页"),
        QStringLiteral("多页拍"), QStringLiteral("连拍"), QStringLiteral("拍两张"), QStringLiteral("拍2张"),
        QStringLiteral("拍几张"), QStringLiteral("先拍两页"), QStringLiteral("先拍2页"), QStringLiteral("先拍这几页"),
        QStringLiteral("先拍几页"), QStringLiteral("拍这几页"), QStringLiteral("拍三页"), QStringLiteral("拍3页"),
        QStringLiteral("拍四页"), QStringLiteral("拍4页"),
    };
    return phrases;
}

const QStringList &gradeWords()
{
    static const QStringList words{QStringLiteral("批改"), QStringLiteral("判"), QStringLiteral("改一下"),
                                   QStringLiteral("检查")};
    return words;
}

const QStringList &noteRemovals()
{
    // Removed one after another, so a longer phrase must precede the one it contains: taking out
    // "拍两页" before "先拍两页" would leave a stray "先" in the note.
    static const QStringList removals{
        QStringLiteral("先拍两页"), QStringLiteral("拍两页"), QStringLiteral("先拍2页"), QStringLiteral("拍2页"),
        QStringLiteral("先拍这几页"), QStringLiteral("拍这几页"), QStringLiteral("拍几页"), QStringLiteral("拍多页"),
        QStringLiteral("连拍"), QStringLiteral("然后"), QStringLiteral("接着"), QStringLiteral("再"),
        QStringLiteral("，"), QStringLiteral(","), QStringLiteral("。"),
    };
    return removals;
}

const QStringList &cancelPhrases()
{
    static const QStringList phrases{QStringLiteral("不拍了"), QStringLiteral("取消多页"), QStringLiteral("退出多页"),
                                     QStringLiteral("取消拍摄"), QStringLiteral("不用拍了"), QStringLiteral("算了不拍")};
    return phrases;
}

const QStringList &finishPhrases()
{
    static const QStringList phrases{QStringLiteral("拍完"), QStringLiteral("开始批改"), QStringLiteral("就这些"),
                                     QStringLiteral("拍好了"), QStringLiteral("好了")};
    return phrases;
}

const QStringList &pageUndoMarkers()
{
    static const QStringList markers{QStringLiteral("去掉第"), QStringLiteral("删第"), QStringLiteral("删除第"),
                                     QStringLiteral("重拍第")};
    return markers;
}

const QStringList &undoPhrases()
{
    static const QStringList phrases{QStringLiteral("重拍"), QStringLiteral("删掉上一张"), QStringLiteral("删上一张"),
                                     QStringLiteral("删掉这张"), QStringLiteral("撤回")};
    return phrases;
}

const QStringList &shootPhrases()
{
    static const QStringList phrases{QStringLiteral("再拍"), QStringLiteral("下一张"), QStringLiteral("下一面"),
                                     QStringLiteral("下一页"), QStringLiteral("继续拍"), QStringLiteral("拍这一张"),
                                     QStringLiteral("拍好"), QStringLiteral("这张好")};
    return phrases;
}

bool containsAny(const QString &text, const QStringList &phrases)
{
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &p) { return text.contains(p); });
}

QString withoutSpaces(const QString &text)
{
    // Lets "拍 两页" match like "拍两页". Only the ordinary space goes; tabs and full-width spaces stay.
    QString c = text;
    return c.remove(QLatin1Char(' '));
}

std::optional<int> extractPageNumber(const QString &c)
{
    // The first hit in list order wins, not the first in the text: "第3张第2页" gives 2. The digit
    // must directly follow "第", so "第12页" does not count as page 2.
    for (const auto &[digit, number] : cnDigits()) {
        if (c.contains(QStringLiteral("第") + digit + QStringLiteral("张"))
            || c.contains(QStringLiteral("第") + digit + QStringLiteral("页"))) {
            return number;
        }
    }
    for (const char *first : {"第1张", "第一张", "第1页", "第一页"}) {
        if (c.contains(QString::fromUtf8(first)))
            return 1;
    }
    return std::nullopt;
}

}

std::optional<MultiShotStart> MultiShotRules::detectStart(const QString &text)
{
    const QString t = Text::trimmed(text);
    if (t.isEmpty())
        return std::nullopt;
    const QString c = withoutSpaces(t);
    if (!containsAny(c, startPhrases()))
        return std::nullopt;

    MultiShotStart start;
    for (const auto &[digit, number] : cnDigits()) {
        if (c.contains(QStringLiteral("拍") + digit + QStringLiteral("页"))
            || c.contains(QStringLiteral("拍") + digit + QStringLiteral("张"))) {
            // std::clamp needs its bounds in order, so maxPages must not fall below 2. A phrase
            // without a number, such as "拍几页", never gets here and leaves targetPages at its
            // default.
            start.targetPages = std::clamp(number, 2, maxPages);
            break;
        }
    }
    if (containsAny(c, gradeWords())) {
        start.goal = MultiShotGoal::grade();
    } else {
        // Built from the text that still has its spaces, so the pupil's wording survives.
        // "先拍两页，然后讲讲第3题" loses "先拍两页", then "然后", then "，", and leaves "讲讲第3题".
        QString note = t;
        for (const QString &removal : noteRemovals())
            note.remove(removal);
        start.goal = MultiShotGoal::ask(Text::trimmed(note));
    }
    return start;
}

MultiShotCommand MultiShotRules::inSessionCommand(const QString &text)
{
    using Kind = MultiShotCommand::Kind;
    const QString t = Text::trimmed(text);
    const QString c = withoutSpaces(t);
    // Sending an empty line during a session takes the next picture.
    if (c.isEmpty())
        return MultiShotCommand::of(Kind::Shoot);
    // Cancel first: "不拍了好了" ends the session rather than sending it.
    if (containsAny(c, cancelPhrases()))
        return MultiShotCommand::of(Kind::Cancel);
    // Compared only at the start, because "好了" also ends other remarks: "这张好了" passes this test
    // and becomes Shoot through "这张好". It must precede the shoot phrases, as "拍好了" contains "拍好".
    const auto &finish = finishPhrases();
    if (std::any_of(finish.cbegin(), finish.cend(), [&](const QString &p) { return c.startsWith(p); }))
        return MultiShotCommand::of(Kind::Finish);
    // Only the bare word finishes here; "批改第3题" carries a wish and goes on to become a note.
    if (c == QStringLiteral("批改") || c == QStringLiteral("开始"))
        return MultiShotCommand::of(Kind::Finish);
    // Must come before the general undo phrases: "重拍第2张" also contains "重拍", and matching that
    // first would lose the page number.
    if (containsAny(c, pageUndoMarkers()))
        return MultiShotCommand::undo(extractPageNumber(c));
    // Undo outranks shooting, so "撤回再拍" takes back a page instead of adding one.
    if (containsAny(c, undoPhrases()))
        return MultiShotCommand::undo(std::nullopt);
    if (containsAny(c, shootPhrases()))
        return MultiShotCommand::of(Kind::Shoot);
    // Whatever matched nothing is taken as the pupil's request, with its inner spaces kept.
    return MultiShotCommand::finishWithNote(t);
}

std::optional<QString> MultiShotRules::checkQuality(int charCount, const QStringList &cutEdges, bool manual,
                                                    bool sameAsLastManualOverride)
{
    // An automatic shot can never override a complaint; that takes a manual one with the override
    // flag set.
    const bool pressedAgain = manual && sameAsLastManualOverride;
    // nullopt means the page is accepted, and a string is the message for the pupil. With enough
    // text, pressing again overrides a cut edge; with too little, it helps only from 12 characters
    // on and with no edge cut.
    if (charCount >= minText) {
        if (cutEdges.isEmpty() || pressedAgain)
            return std::nullopt;
        return QStringLiteral("有半行字被裁在边外（") + cutEdges.join(QStringLiteral("、"))
            + QStringLiteral("），往里挪一点再拍；再按 Enter 可强拍");
    }
    // A short page goes through only when the pupil insists and nothing is cut off.
    if (charCount >= 12 && pressedAgain && cutEdges.isEmpty())
        return std::nullopt;
    return QStringLiteral("没看到题目文字（") + QString::number(charCount)
        + QStringLiteral("字），把那半页完整挪到画面里再试");
}

quint64 MultiShotRules::dhash(const QByteArray &luma9x8)
{
    // Expects 8 rows of 9 brightness bytes. Shorter data gives 0, which is also the hash of an
    // evenly lit picture.
    if (luma9x8.size() < 72)
        return 0;
    const auto *v = reinterpret_cast<const uchar *>(luma9x8.constData());
    quint64 hash = 0;
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 8; ++x) {
            // Nine values make eight neighbouring pairs, so 8 rows fill 64 bits. Row 1, x 2
            // compares bytes 11 and 12 and sets bit 10 when the left one is brighter; equal
            // neighbours leave it clear.
            if (v[r * 9 + x] > v[r * 9 + x + 1])
                hash |= quint64(1) << (r * 8 + x);
        }
    }
    return hash;
}

int MultiShotRules::hamming(quint64 a, quint64 b)
{
    // Counts the differing bits, from 0 for equal hashes to 64.
    return std::popcount(a ^ b);
}

double MultiShotRules::meanDiff(const QByteArray &a, const QByteArray &b)
{
    // Only the common length is compared, and an empty side gives 0, the same as identical data.
    // For bytes 10, 20 against 13, 16 the result is (3 + 4) / 2 = 3.5.
    const qsizetype n = std::min(a.size(), b.size());
    if (n == 0)
        return 0;
    // Read as unsigned, since plain char may be signed and brightness 200 would then turn
    // negative.
    const auto *pa = reinterpret_cast<const uchar *>(a.constData());
    const auto *pb = reinterpret_cast<const uchar *>(b.constData());
    qint64 sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += std::abs(int(pa[i]) - int(pb[i]));
    return double(sum) / double(n);
}

QString MultiShotRules::promptNote(int count, const MultiShotGoal &goal, const QString &extraNote)
{
    const QString e = Text::trimmed(extraNote);
    const QString n = QString::number(count);
    if (goal.isGrade()) {
        QString note = QStringLiteral("这 ") + n
            + QStringLiteral(" 张照片是同一个学生的连续多页作业。请严格按页面顺序（「第1张 第1题……」「第2张 第1题……」），"
                             "逐张逐题批改，每张都标出题号、对错（未作答的题标「未作答」）和简短讲解；并在末尾给出总评。");
        if (!e.isEmpty())
            note += QStringLiteral("\n补充要求：") + e;
        return note;
    }
    // Here the extra note replaces the goal's own note, while for grading it is added to the fixed
    // instructions. With neither present, a general request for an explanation stands in.
    const QString request = !e.isEmpty() ? e
        : !goal.note.isEmpty()           ? goal.note
                                         : QStringLiteral("请结合这几页帮我讲解题目");
    return QStringLiteral("这 ") + n + QStringLiteral(" 张照片是连续的多页题目（第1张到第") + n
        + QStringLiteral("张），请综合查看所有页内容后回答：") + request;
}
