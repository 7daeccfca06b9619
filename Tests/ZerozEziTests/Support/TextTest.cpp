#include "Support/Printers.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

TEST(Text, TrimSets)
{
    struct Case { const char *name; QString input, white, blanks; };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"line breaks only go with the white set", QStringLiteral(" \n a b\t\n "), QStringLiteral("a b"),
         QStringLiteral("\n a b\t\n")},
        {"ideographic space is a blank", QStringLiteral("\u3000题目\u3000"), QStringLiteral("题目"), QStringLiteral("题目")},
        {"no-break space", QStringLiteral("\u00a0x\u00a0"), QStringLiteral("x"), QStringLiteral("x")},
        {"inner white space stays", QStringLiteral("\ta \n b\t"), QStringLiteral("a \n b"), QStringLiteral("a \n b")},
        {"only white space", QStringLiteral(" \r\n\t "), {}, QStringLiteral("\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::trimmed(c.input), c.white);
        EXPECT_EQ(Text::trimmedBlanks(c.input), c.blanks);
    }
}

TEST(Text, GraphemesAreUserPerceivedCharacters)
{
    const QString thumbs = QStringLiteral("👍🏽");        // two code points, four UTF-16 units
    const QString family = QStringLiteral("👨‍👩‍👧");     // joined by zero-width joiners
    const QString accented = QStringLiteral("e\u0301"); // e + combining acute
    const QString text = QStringLiteral("题") + thumbs + family + accented + QStringLiteral("a");

    EXPECT_EQ(Text::graphemeCount(QString()), 0);
    EXPECT_EQ(Text::graphemeCount(text), 5);
    EXPECT_EQ(Text::graphemePrefix(text, 2), QStringLiteral("题") + thumbs);
    EXPECT_EQ(Text::graphemePrefix(text, 3), QStringLiteral("题") + thumbs + family);
    EXPECT_EQ(Text::graphemePrefix(text, 0), QString());
    EXPECT_EQ(Text::graphemePrefix(text, -1), QString());
    EXPECT_EQ(Text::graphemePrefix(text, 99), text);
    EXPECT_EQ(Text::graphemeSuffix(text, 2), accented + QStringLiteral("a"));
    EXPECT_EQ(Text::graphemeSuffix(text, 99), text);
    EXPECT_EQ(Text::graphemes(text), (QStringList{QStringLiteral("题"), thumbs, family, accented, QStringLiteral("a")}));
    EXPECT_EQ(Text::graphemes(QString()), QStringList());
}

// The first characters are found in a window of the text, grown when its characters are long:
// the same prefix as counting over the whole text, for runs of long emoji too.
TEST(Text, GraphemePrefixOfALongText)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // eight UTF-16 units, one character
    const QString text = QStringLiteral("题") + family.repeated(30) + QStringLiteral("e\u0301a") + family;
    const QStringList all = Text::graphemes(text);
    QString prefix;
    for (qsizetype n = 0; n <= all.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Text::graphemePrefix(text, n), prefix);
        if (n < all.size())
            prefix += all[n];
    }
    EXPECT_EQ(Text::graphemePrefix(text, all.size() + 5), text);
}
