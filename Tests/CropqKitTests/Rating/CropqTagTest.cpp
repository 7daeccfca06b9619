/*
 * Checks the rating tag a model appends to its answer: the instruction that asks for it, its
 * removal from the shown text and its parsing into a CropqLLM. visible() has two modes: while
 * streaming it also holds back an ending that may grow into a tag, and once finished it removes
 * complete tags only. The streaming tests pass growing prefixes of one reply and compare what is
 * shown with the final answer.
 */
#include "Rating/CropqTag.h"

#include "Support/Printers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// The well-formed sample: quality 0.85, complete, two issues. It contains the only "<" in several
// of the replies below, so a "<" that is shown there must come from the tag.
const QString tag = QStringLiteral("<<crop q=0.85 complete=1 issues=cut_off,blurry>>");

TEST(CropqTag, PromptLineIsTheFixedInstruction)
{
    // The sizes act as a tripwire for edits to the instruction or the pattern. The instruction is
    // measured in UTF-8 bytes, not in characters.
    EXPECT_EQ(CropqTag::promptLine.toUtf8().size(), 209);
    EXPECT_EQ(CropqTag::parsePattern.size(), 60);
    EXPECT_EQ(CropqTag::system(QStringLiteral("你是老师"), false), QStringLiteral("你是老师"));
    EXPECT_EQ(CropqTag::system(QStringLiteral("你是老师"), true), QStringLiteral("你是老师\n") + CropqTag::promptLine);
    // The line feed is added even when there is no system text before it.
    EXPECT_EQ(CropqTag::system(QString(), true), QStringLiteral("\n") + CropqTag::promptLine);
}

// While an answer streams in, nothing of the rating line is ever shown, however the model's
// pieces cut it; once finished only complete tags go.
TEST(CropqTag, VisibleHoldsBackWhatMayBeginATag)
{
    // streaming is what visible() gives for text as an unfinished answer, finished what it gives
    // for the same text as the whole answer.
    struct Case {
        const char *name;
        QString text;
        QString streaming;
        QString finished;
    };
    const QString t = QStringLiteral("答案是 4。");
    // The line feed before a possible opener is held back with it. "3 <<" shows "3 " until the
    // answer is finished, whereas the "<" in "a < b" is followed by a blank and cannot open a tag.
    // A closed tag with q=high does not match and stays as ordinary text. Removal must repeat
    // until nothing matches: in the three-deep case taking out the innermost tag completes the
    // middle one, and taking that out completes the outer one.
    const Case cases[] = {
        {"plain text", t, t, t},
        {"complete tag after a line feed", t + u'\n' + tag, t, t},
        {"one bracket", t + QStringLiteral("\n<"), t, t + QStringLiteral("\n<")},
        {"five letters of the opener", t + QStringLiteral("\n<<cro"), t, t + QStringLiteral("\n<<cro")},
        {"opener and half the fields", t + QStringLiteral("\n<<crop q=0.8 compl"), t, t + QStringLiteral("\n<<crop q=0.8 compl")},
        {"ordinary less-than signs at the end", QStringLiteral("3 <<"), QStringLiteral("3 "), QStringLiteral("3 <<")},
        {"a bracket with text after it", QStringLiteral("a < b"), QStringLiteral("a < b"), QStringLiteral("a < b")},
        {"a closed tag the pattern refuses stays", t + QStringLiteral("\n<<crop q=high>>"),
         t + QStringLiteral("\n<<crop q=high>>"), t + QStringLiteral("\n<<crop q=high>>")},
        {"a refused tag, then the next opener", t + QStringLiteral("<<crop q=high>>\n<<cr"),
         t + QStringLiteral("<<crop q=high>>"), t + QStringLiteral("<<crop q=high>>\n<<cr")},
        {"only the opener", QStringLiteral("<<cr"), QString(), QStringLiteral("<<cr")},
        {"emoji before the opener", QStringLiteral("好👍🏽\n<<c"), QStringLiteral("好👍🏽"), QStringLiteral("好👍🏽\n<<c")},
        // Removing the inner tag closes the outer one, which must not show either.
        {"a tag inside another", t + QStringLiteral("\n<<crop q=0.5 ") + tag + QStringLiteral(" complete=1 issues=none>>"), t, t},
        {"a tag splitting another's field",
         t + QStringLiteral("\n<<crop q=0.5 complete=1 issues=no") + tag + QStringLiteral("ne>>"), t, t},
        {"three deep", QStringLiteral("<<crop q=1 <<crop q=1 ") + tag + QStringLiteral(" complete=1 issues=none>> complete=0 issues=none>>"),
         QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CropqTag::visible(c.text, false), c.streaming);
        EXPECT_EQ(CropqTag::visible(c.text, true), c.finished);
    }
}

TEST(CropqTag, EveryPrefixOfATaggedAnswerShowsNoTag)
{
    const QString answer = QStringLiteral("先看题目，再列式。\n") + tag;
    // Runs from the empty prefix to the whole answer inclusive, so the tag is cut at each of its
    // characters.
    for (qsizetype n = 0; n <= answer.size(); ++n) {
        const QString shown = CropqTag::visible(answer.left(n), false);
        EXPECT_FALSE(shown.contains(u'<')) << n;
        // Compared with the text including its line feed, because that feed may be shown until the
        // first "<" arrives.
        EXPECT_TRUE(QStringLiteral("先看题目，再列式。\n").startsWith(shown)) << n;
    }
}

// However the stream cuts a reply, what is shown is always the start of the final answer,
// never a piece of the rating line, also after a line the pattern refused.
TEST(CropqTag, StreamedPiecesNeverShowTheTag)
{
    struct Case {
        const char *name;
        QString reply;
        QString shown;
    };
    const Case cases[] = {
        {"tag after a line feed", QStringLiteral("先列式。\n") + tag, QStringLiteral("先列式。")},
        {"tag between two texts", QStringLiteral("前") + tag + QStringLiteral("后"), QStringLiteral("前后")},
        {"tag after a refused one", QStringLiteral("甲 <<crop q=high>>\n") + tag,
         QStringLiteral("甲 <<crop q=high>>")},
        {"fields split by line breaks and tabs",
         QStringLiteral("乙\n<<crop\nq=0.5\tcomplete=0\nissues=none>>"), QStringLiteral("乙")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A step need not land on the full length, so the whole reply is checked separately after
        // these loops.
        for (const qsizetype step : {1, 2, 3, 7}) {
            for (qsizetype n = 0; n <= c.reply.size(); n += step) {
                QString shown = CropqTag::visible(c.reply.left(n), false);
                // A line feed shown at the end may be taken back while the tag after it comes.
                if (shown.endsWith(u'\n'))
                    shown.chop(1);
                EXPECT_TRUE(c.shown.startsWith(shown)) << "step " << step << ", " << n << " characters";
            }
        }
        EXPECT_EQ(CropqTag::visible(c.reply, true), c.shown);
    }
    // Line feeds and tabs between the fields count as blanks do, for parsing as well as for
    // hiding.
    EXPECT_EQ(CropqTag::parse(QStringLiteral("<<crop\nq=0.5\tcomplete=0\nissues=none>>")),
              (CropqLLM{0.5, false, {QStringLiteral("none")}, QStringLiteral("ok")}));
}

// Only the line feed before a tag goes with it. In the last check the second tag takes the feed
// after "mid", while the feed behind that tag stays, which gives "mid\n". Text without a tag keeps
// its ending.
TEST(CropqTag, StripCompleteRemovesEveryTagAndOneLineFeed)
{
    EXPECT_EQ(CropqTag::stripComplete(QStringLiteral("a\n")), QStringLiteral("a\n"));
    EXPECT_EQ(CropqTag::stripComplete(QStringLiteral("a\n") + tag), QStringLiteral("a"));
    EXPECT_EQ(CropqTag::stripComplete(tag + QStringLiteral("mid\n") + tag + QStringLiteral("\n")), QStringLiteral("mid\n"));
}

TEST(CropqTag, ParseReadsTheFirstTag)
{
    struct Case {
        const char *name;
        QString text;
        CropqLLM expected;
    };
    // Out-of-range and malformed values are treated differently: q=7 is limited to 1, but "0.1.2"
    // or a lone point makes the tag count as missing. Empty entries in ",rotated,,", are skipped,
    // while a blank or a capital letter in the issues refuses the tag.
    const Case cases[] = {
        {"tag", QStringLiteral("x\n") + tag, CropqLLM{0.85, true, {"cut_off", "blurry"}, "ok"}},
        {"first of two", QStringLiteral("<<crop q=0.2 complete=0 issues=none>> <<crop q=0.9 complete=1 issues=none>>"),
         CropqLLM{0.2, false, {"none"}, "ok"}},
        {"quality above one is limited", QStringLiteral("<<crop q=7 complete=1 issues=,rotated,,>>"),
         CropqLLM{1, true, {"rotated"}, "ok"}},
        {"two points", QStringLiteral("<<crop q=0.1.2 complete=1 issues=none>>"), CropqLLM::missing()},
        {"lone point", QStringLiteral("<<crop q=. complete=1 issues=none>>"), CropqLLM::missing()},
        {"blank after a comma", QStringLiteral("<<crop q=0.5 complete=1 issues=a, b>>"), CropqLLM::missing()},
        {"upper case", QStringLiteral("<<crop q=0.5 complete=1 issues=Blurry>>"), CropqLLM::missing()},
        {"none", QStringLiteral("答案"), CropqLLM::missing()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CropqTag::parse(c.text), c.expected);
    }
    EXPECT_EQ(CropqLLM::na().tag, QStringLiteral("n/a"));
    const QJsonObject json = CropqTag::parse(tag).json();
    // parse() sees only the text, so the model name is empty here; the key is still written and
    // counts among the five.
    EXPECT_EQ(json.value("model").toString(), QString());
    EXPECT_EQ(json.value("issues").toArray().size(), 2);
    EXPECT_EQ(json.keys().size(), 5);
}

}
