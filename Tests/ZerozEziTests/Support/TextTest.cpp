/*
 * Checks trimming and the splitting of text into user-perceived characters, which may span several
 * UTF-16 units. Counting, prefix, suffix and the full split must agree on where a character ends.
 * Hand-counted cases fix the expected answers, and Qt's own boundary finder, run over the whole
 * text, is the reference for counting, also on random mixes. The long-text test compares each
 * prefix with the one built up from the full split.
 */
#include "Support/Printers.h"
#include "Support/Text.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

TEST(Text, TrimSets)
{
    // The two functions differ on line breaks: white is the result when they are trimmed too,
    // blanks when they stop the trimming. In the second case the blank trim removes one space at
    // each end and halts at the line feeds, so the space and the tab inside them survive.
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
    // Five characters in 16 UTF-16 units: 1 + 4 + 8 + 2 + 1. A cut by units instead of characters
    // would split the emoji or part the e from its accent.
    const QString text = QStringLiteral("题") + thumbs + family + accented + QStringLiteral("a");

    EXPECT_EQ(Text::graphemeCount(QString()), 0);
    EXPECT_EQ(Text::graphemeCount(text), 5);
    EXPECT_EQ(Text::graphemePrefix(text, 2), QStringLiteral("题") + thumbs);
    EXPECT_EQ(Text::graphemePrefix(text, 3), QStringLiteral("题") + thumbs + family);
    EXPECT_EQ(Text::graphemePrefix(text, 0), QString());
    // A negative count is taken as zero, and one past the end, as in the next line, gives the
    // whole text.
    EXPECT_EQ(Text::graphemePrefix(text, -1), QString());
    EXPECT_EQ(Text::graphemePrefix(text, 99), text);
    EXPECT_EQ(Text::graphemeSuffix(text, 2), accented + QStringLiteral("a"));
    EXPECT_EQ(Text::graphemeSuffix(text, 99), text);
    EXPECT_EQ(Text::graphemes(text), (QStringList{QStringLiteral("题"), thumbs, family, accented, QStringLiteral("a")}));
    EXPECT_EQ(Text::graphemes(QString()), QStringList());
}

namespace {

// Reference count, with no shortcut: the finder starts at position 0 and each step lands on the
// end of one character, so the steps equal the characters. Empty text has no next boundary and
// gives 0.
qsizetype finderCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

// Counting skips the boundary finder between characters no rule joins; whatever joins its
// neighbour, before or after a run of such characters, counts as the finder counts the whole.
TEST(Text, GraphemeCountAgreesWithTheWholeTextsBoundaries)
{
    // The count is written by hand beside each text, so an error shared by the helper and the
    // finder would still show. For the flags, four regional indicators pair from the left into
    // two, which with a and b makes 4.
    struct Case { const char *name; QString text; qsizetype count; };
    const Case cases[] = {
        {"Chinese, ASCII and a line feed", QStringLiteral("解方程 3x+5=20。\n第一步"), 16},
        {"CR LF is one", QStringLiteral("a\r\nb"), 3},
        {"a combining acute after ASCII", QStringLiteral("xe\u0301y"), 3},
        {"a combining tone mark after a CJK mark", QStringLiteral("〇\u302A题"), 2},
        {"a half-width voiced mark after a full-width form", QStringLiteral("Ａ\uFF9E"), 1},
        {"a variation selector after an ideograph", QStringLiteral("题\uFE0F目"), 2},
        {"a keycap after a digit", QStringLiteral("1\uFE0F\u20E32"), 2},
        {"a zero-width joiner after a letter", QStringLiteral("a\u200Db"), 2},
        {"an emoji family between ideographs", QStringLiteral("题👨‍👩‍👧目"), 3},
        {"flags pair up", QStringLiteral("a🇨🇳🇯🇵b"), 4},
        {"Hangul jamo join", QStringLiteral("x\u1100\u1161\u11A8y"), 3},
        {"a prepended mark joins what follows", QStringLiteral("x\u0600y"), 2},
        {"a lone surrogate", QString(QChar(0xD800)) + QStringLiteral("题"), 2},
        {"empty", QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::graphemeCount(c.text), c.count);
        // Ties the hand count to the finder as well: if a Qt with other break rules moves a
        // boundary, this fails together with or apart from the line above and tells which side
        // changed.
        EXPECT_EQ(Text::graphemeCount(c.text), finderCount(c.text));
    }
    // Mixed at random: the same count as the finder over the whole text.
    const QStringList pieces{QStringLiteral("题"), QStringLiteral("a"), QStringLiteral("\n"), QStringLiteral("\r"),
                             QStringLiteral("\u0301"), QStringLiteral("\u200D"), QStringLiteral("👍"),
                             QStringLiteral("🏽"), QStringLiteral("🇨"), QStringLiteral("\u1100"),
                             QStringLiteral("\u1161"), QStringLiteral("\u0600"), QStringLiteral("。"),
                             QStringLiteral("\uFE0F"), QStringLiteral("\u302A"), QStringLiteral("Ａ")};
    // A fixed start makes each run build the same 500 texts, so a failure can be repeated. The
    // seed carries over from round to round, which keeps the texts from being copies of one
    // another.
    quint32 seed = 92;
    for (int round = 0; round < 500; ++round) {
        QString text;
        for (int k = 0; k < 24; ++k) {
            // Unsigned arithmetic wraps at 32 bits, which serves as the generator's modulus.
            seed = seed * 1664525u + 1013904223u;
            // The higher bits are used because the low ones cycle quickly: with 16 pieces, the
            // lowest four bits would repeat the same picks every 16 draws, within a single text of
            // 24.
            text += pieces[(seed >> 16) % pieces.size()];
        }
        ASSERT_EQ(Text::graphemeCount(text), finderCount(text)) << text.toStdString();
    }
}

// The first characters are found in a window of the text, grown when its characters are long:
// the same prefix as counting over the whole text, for runs of long emoji too.
TEST(Text, GraphemePrefixOfALongText)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // eight UTF-16 units, one character
    // 34 characters in 252 units: one ideograph, 30 families, the accented e, a, and a last
    // family. A window sized for one or two units a character falls well short among the families.
    const QString text = QStringLiteral("题") + family.repeated(30) + QStringLiteral("e\u0301a") + family;
    const QStringList all = Text::graphemes(text);
    QString prefix;
    // Runs up to and including all.size(), so both the empty prefix and the whole text are
    // checked. The prefix grows by one character after each check, and the last pass has none left
    // to add, hence the guard.
    for (qsizetype n = 0; n <= all.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Text::graphemePrefix(text, n), prefix);
        if (n < all.size())
            prefix += all[n];
    }
    EXPECT_EQ(Text::graphemePrefix(text, all.size() + 5), text);
}
