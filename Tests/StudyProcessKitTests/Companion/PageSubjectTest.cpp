/*
 * Checks the subject guessed from a page's text: mostly Latin text counts as English, other text
 * is matched against keywords, and too little evidence gives an empty string.
 */
#include "Companion/PageSubject.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(PageSubject, Guesses)
{
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    // 方程函数计 holds math words but is too short to judge. One keyword gives no guess, while the
    // doubled 酸 counts as two and is enough.
    const Case cases[] = {
        {"five characters", QStringLiteral("方程函数计"), QString()},
        {"mostly Latin letters", QStringLiteral("The quick brown fox jumps 我们学习英语"), QStringLiteral("英语")},
        {"Latin but many Chinese", QStringLiteral("abcdefghijkl 一二三四"), QString()},
        {"digits and symbols alone", QStringLiteral("12+34=46 (5×6)÷3=10 一二三四五六七"), QStringLiteral("数学")},
        {"math keywords", QStringLiteral("已知三角形的面积，求出周长。"), QStringLiteral("数学")},
        {"tie goes to the earlier subject", QStringLiteral("阅读这段课文，计算速度和电流"), QStringLiteral("语文")},
        {"one keyword is not enough", QStringLiteral("今天我们去看看植物园吧"), QString()},
        {"keywords counted without overlap", QStringLiteral("酸酸甜甜的东西真好吃啊"), QStringLiteral("化学")},
        {"trimmed first", QStringLiteral("\n  细胞的遗传和生态  \n"), QStringLiteral("生物")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageSubject::guess(c.text), c.expected);
    }
}
