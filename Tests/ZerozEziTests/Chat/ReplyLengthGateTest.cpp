/*
 * Checks how a reply is measured, when it counts as too short, and the exact wording of the
 * request for a longer one.
 */
#include "Chat/ReplyLengthGate.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(ReplyLengthGate, CountsTrimmedCharacters)
{
    struct Case { const char *name; QString reply; int minChars; qsizetype count; bool tooShort; };
    // The minimum itself passes: 100 of 100 is enough, 99 is not. A reply that is empty after
    // trimming counts 0, yet it is not called too short.
    const Case cases[] = {
        {"99 of 100", QString(99, QChar(0x5B57)), 100, 99, true},
        {"100 of 100", QString(100, QChar(0x5B57)), 100, 100, false},
        {"empty", QString(), 100, 0, false},
        {"blank", QStringLiteral(" \n\t\u3000"), 100, 0, false},
        {"ends trimmed, inner kept", QStringLiteral("\n 甲 乙 \n"), 4, 3, true},
        {"emoji with skin tone counts once", QStringLiteral("👍🏽好"), 3, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplyLengthGate::bodyCount(c.reply), c.count);
        EXPECT_EQ(ReplyLengthGate::tooShort(c.reply, c.minChars), c.tooShort);
    }
}

TEST(ReplyLengthGate, ExpandAsk)
{
    // The 40 in the text leaves out the blank and the newline put around the reply.
    EXPECT_EQ(ReplyLengthGate::expandAsk(QStringLiteral(" ") + QString(40, QChar(0x95EE)) + QStringLiteral("\n"), 100, 500),
              QStringLiteral("上一轮回复只有40字，没有写满至少100字。请用苏格拉底方式重写完整回复：至少100个汉字、最多500个汉字，"
                             "写成好几句，一次只问一个问题，不要给最终答案。只输出要对学生说的话。"));
}
