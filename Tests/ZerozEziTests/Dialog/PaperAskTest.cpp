/*
 * Checks when a question's wording calls for a picture of the paper, with and without a recent one
 * at hand. Each row is asked both ways, since a recent picture makes most requests needless.
 */
#include "Dialog/PaperAsk.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(PaperAsk, Wording)
{
    struct Case {
        const char *name;
        QString question;
        bool withoutRecent;
        bool withRecent;
    };
    // A question must both point at the paper and ask for something. An explicit wish for a new
    // shot holds even with a recent picture. The stem "第3题怎么做" has 6 characters, so 54 more reach
    // the limit of 60 and 55 pass it.
    const Case cases[] = {
        {"question number", QStringLiteral("第3题怎么做"), true, false},
        {"blanks and numerals", QStringLiteral("第 三 道 为什么错"), true, false},
        {"new shot asked", QStringLiteral("这页第二题再拍一下看看"), true, true},
        {"new material", QStringLiteral("帮我出一道类似的题目"), false, false},
        {"no pointer to the paper", QStringLiteral("怎么做"), false, false},
        {"too short", QStringLiteral("好"), false, false},
        {"pointer without request", QStringLiteral("这道题"), false, false},
        {"homework check", QStringLiteral("  帮我检查一下作业\n"), true, false},
        {"61 characters", QStringLiteral("第3题怎么做") + QString(55, u'啊'), false, false},
        {"60 characters", QStringLiteral("第3题怎么做") + QString(54, u'啊'), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaperAsk::wants(c.question, false), c.withoutRecent);
        EXPECT_EQ(PaperAsk::wants(c.question, true), c.withRecent);
    }
    EXPECT_TRUE(PaperAsk::note.startsWith(u'\n'));
    EXPECT_EQ(PaperAsk::attachedTrace(2048), QStringLiteral("paper_ask attached bytes=2048"));
}

} // namespace
