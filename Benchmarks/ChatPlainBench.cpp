/*
 * Times ChatPlain's sanitize and display on texts of 4000 UTF-16 units, built before the timed
 * loops. The text dense with markup goes through both, the plain prose through sanitize alone. As
 * both texts have the same length, the two sanitize figures differ by content and not by size.
 */
#include "Chat/ChatPlain.h"

#include <benchmark/benchmark.h>

namespace {

// A long tutoring answer mixing Markdown, display and inline formulas, steps and tags.
QString longAnswer()
{
    // The last line holds a backslash and the letter n as two characters, followed by three real
    // line breaks.
    const QString block = QStringLiteral(
        "## 第一步：列式\n"
        "**已知** $a^{2}+b^{2}=c^{2}$，其中 $a=3$、$b=4$。先算括号。1. 代入得 $$c=\\sqrt{3^{2}+4^{2}}$$\n"
        "所以 \\(c=\\frac{\\frac{10}{2}}{1}\\)，再看 \\left( x_{1} \\cdot x_{2} \\right) \\leq 5。"
        "注意 \\alpha+\\beta=90\\degree。这是关键。还要检查单位 \\mathrm{cm}！\n"
        "```text\nx = 5\n```\n"
        "<br>*提示*：比较 x<3，y>2 时别混淆。\\n\n\n\n");
    // Whole blocks are added until 4000 is reached, then the surplus is cut, so the text can end
    // inside a formula.
    QString text;
    while (text.size() < 4000)
        text += block;
    return text.left(4000);
}

void BM_SanitizeLongAnswer(benchmark::State &state)
{
    const QString answer = longAnswer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatPlain::sanitize(answer));
    state.SetLabel("4000 characters");
}
BENCHMARK(BM_SanitizeLongAnswer)->Unit(benchmark::kMicrosecond);

void BM_DisplayLongAnswer(benchmark::State &state)
{
    const QString answer = longAnswer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatPlain::display(answer));
}
BENCHMARK(BM_DisplayLongAnswer)->Unit(benchmark::kMicrosecond);

// The common case: Chinese prose without formulas or Markdown.
void BM_SanitizePlainProse(benchmark::State &state)
{
    const QString sentence = QStringLiteral("先把题目读一遍，找出已知条件和要求的量，再想一想可以用哪条规律。");
    QString text;
    while (text.size() < 4000)
        text += sentence;
    text.truncate(4000);
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatPlain::sanitize(text));
}
BENCHMARK(BM_SanitizePlainProse)->Unit(benchmark::kMicrosecond);

} // namespace
