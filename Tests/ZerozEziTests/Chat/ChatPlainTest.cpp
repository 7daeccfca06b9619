/*
 * Checks the cleaning that turns a model's raw reply into plain text, and the steps around it:
 * display glues fractions, speakableReply decides what is read aloud, and revealStep paces the
 * text. Tables of raw and expected text go through expectSanitized. Two tests at the end work
 * differently: one runs sanitize on several threads at once, and the other swaps Qt's message
 * handler and collects warnings in s_warnings while the patterns are used.
 */
#include "Capture/FireShotBook.h"
#include "Chat/ChatPlain.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>
#include <atomic>
#include <span>
#include <thread>
#include <vector>

namespace {
struct TextCase {
    const char *name;
    QString input;
    QString expected;
};

// The trace names the failing row, since the check's own line is the same for a whole table.
void expectSanitized(std::span<const TextCase> cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::sanitize(c.input), c.expected);
    }
}
}

// A power or index becomes a Unicode character when its braces hold one character, so x^{2} turns
// into x² while x^{10} and x^2 stay as written. Nested fractions flatten with no brackets added,
// giving 1/2/3.
TEST(ChatPlain, SanitizeMathematics)
{
    // Longer commands must win over their prefixes, \cdots over \cdot and \leq over \le, or a
    // stray s or q would stay. Sizing words such as \left must go without harming \leftarrow.
    // Removal can also build a new command: \b\leftig(x) turns into \big(x) once \left is gone,
    // and \ma\mathrm{thrm}{x} into \mathrm{x}, and both must still be cleaned.
    const TextCase cases[] = {
        {"display dollars", QStringLiteral("$$\\frac{1}{2}$$"), QStringLiteral("1/2")},
        {"nested fraction", QStringLiteral("\\frac{\\frac{1}{2}}{3}"), QStringLiteral("1/2/3")},
        {"spaced fraction", QStringLiteral("\\frac 3 4"), QStringLiteral("3/4")},
        {"fraction without braces or spaces", QStringLiteral("\\frac12"), QStringLiteral("12")},
        {"bracket display and paren inline", QStringLiteral("\\[a+b\\] 和 \\(c\\)"), QStringLiteral("a+b 和 c")},
        {"inline dollars stay within a line", QStringLiteral("$x$ 与 $y\n$"), QStringLiteral("x 与 $y\n$")},
        {"root", QStringLiteral("\\sqrt{x+1}"), QStringLiteral("√(x+1)")},
        {"root with index", QStringLiteral("\\sqrt[3]{8}"), QStringLiteral("√[3]{8}")},
        {"root of a fraction", QStringLiteral("\\sqrt{\\frac{a}{b}}"), QStringLiteral("√(a/b)")},
        {"superscript", QStringLiteral("x^{2}"), QStringLiteral("x²")},
        {"subscript", QStringLiteral("a_{1}"), QStringLiteral("a₁")},
        {"superscript minus", QStringLiteral("x^{-}"), QStringLiteral("x⁻")},
        {"two-digit power stays", QStringLiteral("x^{10}"), QStringLiteral("x^{10}")},
        {"power without braces stays", QStringLiteral("x^2"), QStringLiteral("x^2")},
        {"dots before dot", QStringLiteral("1+\\cdots+n，2\\cdot3"), QStringLiteral("1+⋯+n，2·3")},
        {"leq", QStringLiteral("a\\leq b"), QStringLiteral("a≤ b")},
        {"le alone", QStringLiteral("a\\le"), QStringLiteral("a≤")},
        {"le and a space", QStringLiteral("a \\le b"), QStringLiteral("a ≤ b")},
        {"ge and ne", QStringLiteral("\\ge 1, \\ne 2"), QStringLiteral("≥ 1, ≠ 2")},
        {"sizing", QStringLiteral("\\left( x \\right)"), QStringLiteral("( x )")},
        {"big sizing", QStringLiteral("\\Biggl[ \\bigr)"), QStringLiteral("[ )")},
        {"every sizing word", QStringLiteral("\\Biggl(\\bigg[\\Bigr)\\bigl|\\Big\\{"), QStringLiteral("([)|{")},
        {"removal joins a new sizing word", QStringLiteral("\\b\\leftig(x)"), QStringLiteral("(x)")},
        {"unknown command stays", QStringLiteral("\\vec{v}\\,\\alpha"), QStringLiteral("\\vec{v}\\,α")},
        {"arrows survive sizing", QStringLiteral("A\\rightarrow B\\leftarrow C"), QStringLiteral("A→ B← C")},
        {"nested wrappers", QStringLiteral("\\mathrm{\\mathrm{cm}}"), QStringLiteral("cm")},
        {"wrapper word joined by a replacement", QStringLiteral("\\ma\\mathrm{thrm}{x}"), QStringLiteral("x")},
        {"wrapper", QStringLiteral("5\\mathrm{cm}"), QStringLiteral("5cm")},
        {"text wrapper", QStringLiteral("\\text{面积}=3"), QStringLiteral("面积=3")},
        {"greek and degree", QStringLiteral("\\alpha+\\beta=90\\degree，\\pi\\approx3.14"),
         QStringLiteral("α+β=90°，π≈3.14")},
        {"escaped braces", QStringLiteral("\\{1,2\\}"), QStringLiteral("{1,2}")},
        {"LaTeX line break", QStringLiteral("a=1\\\\b=2"), QStringLiteral("a=1\nb=2")},
    };
    expectSanitized(cases);
}

TEST(ChatPlain, SanitizeMarkdownAndLayout)
{
    // A line of three complete sentences has its last one moved to a paragraph of its own. Two
    // sentences, text after the last mark, or a mark at the very start leave the line alone.
    // Repeated marks end one sentence, so 二！！ counts once.
    const TextCase cases[] = {
        {"CR LF", QStringLiteral("第一行\r\n第二行\r\n"), QStringLiteral("第一行\n第二行")},
        {"bare CR", QStringLiteral("第一行\r第二行"), QStringLiteral("第一行\n第二行")},
        {"code fence", QStringLiteral("看：\n```python\nprint(1)\n```\n完"), QStringLiteral("看：\nprint(1)\n完")},
        {"indented fence and stray fence", QStringLiteral("  ```\na```b"), QStringLiteral("ab")},
        {"heading", QStringLiteral("# 标题\n正文"), QStringLiteral("标题\n正文")},
        {"deep heading", QStringLiteral("   ### 小节"), QStringLiteral("小节")},
        {"bold", QStringLiteral("**重点**"), QStringLiteral("重点")},
        {"italic", QStringLiteral("*斜体*"), QStringLiteral("斜体")},
        {"lone asterisk stays", QStringLiteral("* 列表项"), QStringLiteral("* 列表项")},
        {"inline code", QStringLiteral("用 `x=1`"), QStringLiteral("用 x=1")},
        {"underscores", QStringLiteral("__粗__"), QStringLiteral("粗")},
        {"blank lines squeezed", QStringLiteral("甲\n\n\n\n\n乙"), QStringLiteral("甲\n\n乙")},
        {"three sentences", QStringLiteral("第一句。第二句。第三句。"), QStringLiteral("第一句。第二句。\n\n第三句。")},
        {"two sentences stay", QStringLiteral("第一句。第二句。"), QStringLiteral("第一句。第二句。")},
        {"mark in front keeps the line", QStringLiteral("。一。二。三。"), QStringLiteral("。一。二。三。")},
        {"blanks between sentences", QStringLiteral("一。 二！！ 三？"), QStringLiteral("一。 二！！\n\n三？")},
        {"trailing text keeps the line", QStringLiteral("一。二。三。还有"), QStringLiteral("一。二。三。还有")},
        {"step marker after a sentence", QStringLiteral("先算括号。1. 再算乘法"), QStringLiteral("先算括号。\n1. 再算乘法")},
        {"decimal after a colon", QStringLiteral("答案：3.5"), QStringLiteral("答案：\n3.5")},
        {"circled step", QStringLiteral("步骤：①读题"), QStringLiteral("步骤：\n①读题")},
        {"ordinal step", QStringLiteral("好！第二步：代入"), QStringLiteral("好！\n第二步：代入")},
        {"outer white space trimmed", QStringLiteral(" \n\u3000答\n\n"), QStringLiteral("答")},
        {"empty", QString(), QString()},
    };
    expectSanitized(cases);
}

// Tags go only when they are real markup; comparisons written with angle brackets keep their text.
TEST(ChatPlain, SanitizeReadsTablesAsNamedCells)
{
    // The header names the cells of the rows below, and an empty cell is left out together with
    // its name. A table needs the rule line with bars under its header: |x-1| = 3 has bars but no
    // rule, and --- has no bars, so both stay as text.
    const TextCase cases[] = {
        {"a table under a sentence",
         QStringLiteral("步骤如下：\n| 步骤 | 算式 | 结果 |\n| --- | :---: | ---: |\n| 1 | 3x+5=20 | 3x=15 |\n| 2 | 3x=15 | **x=5** |"),
         QStringLiteral("步骤如下：\n步骤 1，算式 3x+5=20，结果 3x=15\n步骤 2，算式 3x=15，结果 x=5")},
        {"no outer bars, an empty cell",
         QStringLiteral("名称 | 数量\n---|---\n苹果 | \n梨 | 3"),
         QStringLiteral("名称 苹果\n名称 梨，数量 3")},
        {"a header alone", QStringLiteral("|甲|乙|\n|-|-|"), QStringLiteral("甲，乙")},
        {"text after the table", QStringLiteral("|a|b|\n|---|---|\n|1|2|\n\n所以选 B。"),
         QStringLiteral("a 1，b 2\n\n所以选 B。")},
        {"absolute values are no table", QStringLiteral("|x-1| = 3\n所以 x = 4 或 x = -2"),
         QStringLiteral("|x-1| = 3\n所以 x = 4 或 x = -2")},
        {"a rule without bars is no table", QStringLiteral("第一部分\n---\n第二部分"),
         QStringLiteral("第一部分\n---\n第二部分")},
    };
    expectSanitized(cases);
    // Read aloud as words: no bars, no rule.
    const auto spoken = ChatPlain::speakableReply(cases[0].input, false, {});
    ASSERT_TRUE(spoken.has_value());
    EXPECT_FALSE(spoken->contains(u'|'));
    EXPECT_FALSE(spoken->contains(QStringLiteral("---")));
}

TEST(ChatPlain, SanitizeStripsOnlyMarkupTags)
{
    // b is also a tag name, so a<b and c>d has the shape of a tag with bare attributes and yet
    // must stay, while <input disabled> goes. Text between tags is kept.
    const TextCase cases[] = {
        {"line break tag", QStringLiteral("甲<br>乙"), QStringLiteral("甲乙")},
        {"self-closing", QStringLiteral("甲<br/>乙<BR />丙"), QStringLiteral("甲乙丙")},
        {"styled span", QStringLiteral(R"(<span style="color:red">红</span>色)"), QStringLiteral("红色")},
        {"unquoted attribute", QStringLiteral("<font color=red>注意</font>"), QStringLiteral("注意")},
        {"superscript tags", QStringLiteral("x<sup>2</sup>"), QStringLiteral("x2")},
        {"comparison without closing bracket", QStringLiteral("a<b"), QStringLiteral("a<b")},
        {"comparison with spaces", QStringLiteral("x < y"), QStringLiteral("x < y")},
        {"two comparisons on one line", QStringLiteral("x<3，y>2"), QStringLiteral("x<3，y>2")},
        {"letters in both comparisons", QStringLiteral("a<b and c>d"), QStringLiteral("a<b and c>d")},
        {"variable in brackets", QStringLiteral("若 x<y，y>2"), QStringLiteral("若 x<y，y>2")},
        {"bare attribute", QStringLiteral("<input disabled>选<INPUT type=\"checkbox\" checked />项"), QStringLiteral("选项")},
        {"bare and valued attributes", QStringLiteral("<td nowrap colspan=2>格</td>"), QStringLiteral("格")},
        {"MathML table", QStringLiteral("<math><mtable><mtr><mtd>1</mtd><mtd>2</mtd></mtr></mtable></math>"),
         QStringLiteral("12")},
    };
    expectSanitized(cases);
}

// Reasoning some providers put in the content is neither shown nor read, whatever it holds.
TEST(ChatPlain, SanitizeDropsReasoning)
{
    // A block without its closing tag is dropped to the end of the text, so a reply that is still
    // reasoning shows nothing. A closing tag alone loses just the tag, and the text on both sides
    // joins up.
    const TextCase cases[] = {
        {"reasoning before the answer", QStringLiteral("<think>先想想 $x^{2}$ 和 <br></think>答案是 2"),
         QStringLiteral("答案是 2")},
        {"over several lines, any case", QStringLiteral("<THINK>\n一。\n二。\n</Think>\n\n答"), QStringLiteral("答")},
        {"still reasoning while streaming", QStringLiteral("<think>还在想"), QString()},
        {"answer text kept around two blocks", QStringLiteral("甲<think>想</think>乙<think>再想</think>丙"),
         QStringLiteral("甲乙丙")},
        {"a stray closing tag", QStringLiteral("答</think>案"), QStringLiteral("答案")},
    };
    expectSanitized(cases);
    EXPECT_EQ(ChatPlain::speakableReply(QStringLiteral("<think>想一想</think>答：3"), false, {}),
              std::optional<QString>(QStringLiteral("答：3")));
}

// Escapes that arrived as visible text become white space, but LaTeX commands beginning with the
// same letters are left whole.
TEST(ChatPlain, SanitizeVisibleEscapesKeepsCommands)
{
    // \\n in these literals is a backslash and an n, two visible characters. It counts as an
    // escape before 第 or a digit, but \nu and \tan go on with a Latin letter and stay. A visible
    // tab becomes four spaces, and \r\n together gives one line feed.
    const TextCase cases[] = {
        {"visible line feed", QStringLiteral("第一行\\n第二行"), QStringLiteral("第一行\n第二行")},
        {"visible tab", QStringLiteral("甲\\t乙"), QStringLiteral("甲    乙")},
        {"visible return", QStringLiteral("甲\\r\\n乙"), QStringLiteral("甲\n乙")},
        {"tangent", QStringLiteral("\\tan x=1"), QStringLiteral("\\tan x=1")},
        {"rho", QStringLiteral("\\rho=2"), QStringLiteral("\\rho=2")},
        {"nu", QStringLiteral("\\nu=3"), QStringLiteral("\\nu=3")},
        {"tau", QStringLiteral("\\tau=4"), QStringLiteral("\\tau=4")},
        {"escape before a digit", QStringLiteral("答：\\n1. 读题"), QStringLiteral("答：\n1. 读题")},
    };
    expectSanitized(cases);
}

TEST(ChatPlain, SanitizeCapsRunawayRepetition)
{
    // 40 fractions: one call resolves 8 and drops the command word of the rest, so the cap holds.
    QString raw;
    for (int i = 0; i < 40; ++i)
        raw += QStringLiteral("\\frac{1}{2} ");
    const QString out = ChatPlain::sanitize(raw);
    EXPECT_EQ(out.count(QStringLiteral("1/2")), 8);
    // The other 40 - 8 = 32 keep their braces, so the leftovers can be counted by them.
    EXPECT_EQ(out.count(QStringLiteral("{1}{2}")), 32);
    EXPECT_FALSE(out.contains(QStringLiteral("\\frac")));
}

TEST(ChatPlain, GlueFractions)
{
    // U+2060 forbids a line break and U+200B allows one. The joiner goes on both sides of a slash
    // between digits or brackets, while 和/或 gets none; break chances follow =, ， and 。, even at
    // the end of the text.
    const QString wj = QStringLiteral("\u2060");
    const QString zw = QStringLiteral("\u200B");
    const TextCase cases[] = {
        {"fraction", QStringLiteral("3/4"), QStringLiteral("3") + wj + u'/' + wj + u'4'},
        {"brackets", QStringLiteral("(a)/（b）"), QStringLiteral("(a)") + wj + u'/' + wj + QStringLiteral("（b）")},
        {"slash between words of Chinese stays plain", QStringLiteral("和/或"), QStringLiteral("和/或")},
        {"break chances", QStringLiteral("x=1，好。"), QStringLiteral("x=") + zw + QStringLiteral("1，") + zw + QStringLiteral("好。") + zw},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatPlain::glueFractions(c.input), c.expected);
    }
    // display cleans first and glues second: the LaTeX has to become 1/2 before there is a slash
    // to glue.
    EXPECT_EQ(ChatPlain::display(QStringLiteral("$\\frac{1}{2}$")), QStringLiteral("1") + wj + u'/' + wj + u'2');
}

TEST(ChatPlain, SpeakableReply)
{
    const QString answer = QStringLiteral("**答案**是 $x^{2}$");
    EXPECT_EQ(ChatPlain::speakableReply(answer, false, {}), QStringLiteral("答案是 x²"));
    // The whole text is read, not only what has been revealed.
    EXPECT_EQ(ChatPlain::speakableReply(answer, true, QStringLiteral("答")), QStringLiteral("答案是 x²"));
    // With the flag true, a placeholder or blank third argument means that no answer is showing
    // yet, so nothing is read although the first argument is complete.
    EXPECT_EQ(ChatPlain::speakableReply(answer, true, ChatPlain::writing), std::nullopt);
    EXPECT_EQ(ChatPlain::speakableReply(answer, true, QStringLiteral(" \n")), std::nullopt);
    // These give nothing with the flag false as well: raw markup, here in capitals, a reply that
    // is empty after cleaning, and the placeholder itself as the reply.
    EXPECT_EQ(ChatPlain::speakableReply(QStringLiteral("<SVG viewBox='0 0 1 1'></SVG>"), false, {}), std::nullopt);
    EXPECT_EQ(ChatPlain::speakableReply(QStringLiteral("```\n```"), false, {}), std::nullopt);
    EXPECT_EQ(ChatPlain::speakableReply(ChatPlain::writing, false, {}), std::nullopt);
}

TEST(ChatPlain, MarkupDumpAndReveal)
{
    // Letter case is ignored, and a space after < makes it a comparison, not markup.
    EXPECT_TRUE(ChatPlain::containsMarkupDump(QStringLiteral("前<!DOCTYPE html>")));
    EXPECT_TRUE(ChatPlain::containsMarkupDump(QStringLiteral("<Html>")));
    EXPECT_FALSE(ChatPlain::containsMarkupDump(QStringLiteral("a < svg")));
    struct Case { qsizetype pending; int step; };
    // The step rises just above 60 and just above 180 pending, and a long backlog of 5000 still
    // moves by 3. With nothing pending it is 1, not 0.
    for (const auto &c : {Case{0, 1}, Case{60, 1}, Case{61, 2}, Case{180, 2}, Case{181, 3}, Case{5000, 3}}) {
        SCOPED_TRACE(c.pending);
        EXPECT_EQ(ChatPlain::revealStep(c.pending), c.step);
    }
    EXPECT_EQ(ChatPlain::cursor, QStringLiteral("\u258D"));
}

// The ask pipeline sanitises on worker threads while the drawer does on the main thread; the
// shared compiled patterns must give every thread the same result.
TEST(ChatPlain, SanitizeFromManyThreadsAtOnce)
{
    const QString raw = QStringLiteral("## 解\n**答**：$\\frac{1}{2}+x^{2}$。第一句。第二句。第三句。<br>x<3，y>2\\n1. 完");
    const QString expected = ChatPlain::sanitize(raw);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The workers share raw and expected, which stay unchanged, and count into an atomic.
        // Capturing by reference holds because the threads are joined before these locals go.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (ChatPlain::sanitize(raw) != expected)
                    ++mismatches;
            }
        });
    }
    // Destroying a joinable std::thread ends the program, and the count is final once the joins
    // are done.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Pins the shared result itself, since the threads could agree on a wrong one. The sentences
    // stay on one line because text follows the last mark.
    EXPECT_EQ(expected, QStringLiteral("解\n答：1/2+x²。第一句。第二句。第三句。x<3，y>2\n1. 完"));
}

namespace {
// The handler is a plain function that can capture nothing, so the messages need a place at file
// scope.
QStringList s_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Keeps warnings and worse; debug and info messages are no sign of a bad pattern.
    if (type != QtDebugMsg && type != QtInfoMsg)
        s_warnings.append(message);
}
}

// A pattern that fails to compile only warns at run time and then matches nothing; touch every
// pattern of the chat rules and require silence.
TEST(ChatPlain, EveryPatternCompiles)
{
    // Drops what an earlier run in the same process may have left, as when tests are repeated.
    s_warnings.clear();
    // The handler serves the whole process, so it is in place just for the calls below, whose
    // results are dropped because the messages alone matter. Calling display instead of sanitize
    // makes the fraction gluing run too.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    (void)ChatPlain::display(QStringLiteral(
        "# 题\n```\n$$\\frac{1}{2}$$ \\[a\\] \\(b\\) $c$ \\frac 3 4 \\operatorname{f} \\mathrm{m} \\mathbf{v} "
        "\\textit{i} \\text{t} \\sqrt{2} \\le \\ge \\ne *斜* <br> \\n \\t \\r。1. 一。二。三。3/4\n|a|b|\n|:-|-:|"));
    (void)ChatPlain::parseGrade(QStringLiteral(R"({"score":"得分：9","items":[{"id":"1","student":"选A","answer":"3.5"}]})"));
    (void)ChatPlain::gradeNumber({QStringLiteral("7"), {}, {}}, 0);
    (void)FireShotBook::namesToDrop({QStringLiteral("20260101-000000-000-a.jpg")}, 1);
    // Put back before the check, so that a failure here does not leave later tests writing to the
    // list.
    qInstallMessageHandler(previous);
    EXPECT_EQ(s_warnings, QStringList());
}
