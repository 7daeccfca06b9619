/*
 * Sorts a question by its length, word lists and one number pattern. The order of the tests
 * decides: a wish for new material refuses first, then the question must point at the paper. After
 * that a request for a new shot wins even over a recent picture, while plain help words count only
 * without one.
 */
#include "PaperAsk.h"

#include "Dialog/WordLists.h"
#include "Support/Regex.h"
#include "Support/Text.h"

namespace PaperAsk {
namespace {
using WordLists::containsAny;
} // namespace

const QRegularExpression &qNumPattern()
{
    static const QRegularExpression re =
        Regex::compiled(QStringLiteral("第\\s*[0-9一二三四五六七八九十百零两]+\\s*(题|道|大题|小题|问)"));
    return re;
}

bool wants(const QString &question, bool recentPicture)
{
    const QString q = Text::trimmed(question);
    const qsizetype count = Text::graphemeCount(q);
    // Counted in graphemes after trimming; 3 and 60 still pass.
    if (count < 3 || count > 60)
        return false;
    // The pupil wants new material, not help with the paper.
    if (containsAny(q, {u"出题", u"出一道", u"出几道", u"出个题", u"生成", u"编一", u"造句", u"再来一道", u"新题", u"题目是什么意思"}))
        return false;
    const bool pointsAtPaper = qNumPattern().match(q).hasMatch()
        || containsAny(q, {u"作业", u"试卷", u"卷子", u"练习册", u"这一页", u"这页", u"整页", u"这张纸", u"本页", u"这一面", u"课本"})
        || containsAny(q, {u"这道题", u"这题", u"这个题", u"本题", u"这道", u"该题", u"题目"});
    // This comes before the new-shot test, so "重新拍" alone, which names nothing on the paper, gives
    // false.
    if (!pointsAtPaper)
        return false;
    // A new shot asked for, or the page turned: the old photo no longer stands.
    if (containsAny(q, {u"拍一下", u"重新拍", u"再拍", u"拍张", u"拍个", u"换一页", u"下一页", u"换了一页", u"现在这页", u"现在的"}))
        return true;
    if (!containsAny(q, {u"解释", u"讲", u"分析", u"怎么", u"为什么", u"看", u"检查", u"对不对", u"错", u"做", u"解", u"算",
                      u"订正", u"核对", u"求", u"帮", u"告诉", u"说说", u"什么意思", u"答案", u"思路", u"步骤", u"提示",
                      u"教我", u"能不能", u"会不会", u"批改", u"批一下", u"改一下", u"判一下", u"打分"}))
        return false;
    // "这题怎么做" gets here through "这题" and "怎么": true without a recent picture, false with one.
    return !recentPicture;
}

QString attachedTrace(qint64 bytes)
{
    return QStringLiteral("paper_ask attached bytes=") + QString::number(bytes);
}

} // namespace PaperAsk
