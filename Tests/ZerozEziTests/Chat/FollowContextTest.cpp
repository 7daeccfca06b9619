/*
 * Checks the text built for a further question about one chat turn: a fixed heading, the quoted
 * turns as role and text, then the question. The quote is a window that ends at the anchor, so
 * turns after it stay out.
 */
#include "Chat/FollowContext.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

QList<FollowContext::Turn> numberedTurns(int count)
{
    QList<FollowContext::Turn> turns;
    for (int i = 0; i < count; ++i)
        turns.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral("t%1").arg(i)});
    return turns;
}

// Both ends are inclusive, so quoting(3, 10) gives eight lines.
QString quoting(int from, int through)
{
    QStringList lines;
    for (int i = from; i <= through; ++i)
        lines << (i % 2 ? QStringLiteral("assistant：t%1") : QStringLiteral("user：t%1")).arg(i);
    return lines.join(u'\n');
}

} // namespace

TEST(FollowContext, QuotesTheAnchorAndAtMostSevenBefore)
{
    const auto turns = numberedTurns(12);
    const QString ask = QStringLiteral("为什么？");
    struct Case { const char *name; qsizetype anchor; QString quoted; };
    // The window starts at anchor - 7, but not below 0: 10 gives 3 through 10. An anchor outside
    // the list is clamped, so 40 among 12 turns becomes 11 and quotes 4 through 11.
    const Case cases[] = {
        {"first turn", 0, quoting(0, 0)},
        {"seventh turn quotes all before", 7, quoting(0, 7)},
        {"anchor 10 quotes 3 through 10", 10, quoting(3, 10)},
        {"later turns never quoted", 5, quoting(0, 5)},
        {"past the end quotes the last turns", 40, quoting(4, 11)},
        {"negative quotes the first turn", -3, quoting(0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FollowContext::text(turns, c.anchor, ask),
                  QStringLiteral("针对这条继续问：\n") + c.quoted + QStringLiteral("\n为什么？"));
    }
}

TEST(FollowContext, TextsQuotedAsTheyAre)
{
    const QList<FollowContext::Turn> turns{
        {QStringLiteral("user"), QStringLiteral(" 第一行\n第二行 ")},
        {QStringLiteral("parent"), QStringLiteral("好")},
    };
    EXPECT_EQ(FollowContext::text(turns, 1, QString()),
              QStringLiteral("针对这条继续问：\nuser： 第一行\n第二行 \nparent：好\n"));
    // With no turns the quoted block is empty, which leaves two line breaks before the question.
    EXPECT_EQ(FollowContext::text({}, 0, QStringLiteral("再讲讲")), QStringLiteral("针对这条继续问：\n\n再讲讲"));
}
