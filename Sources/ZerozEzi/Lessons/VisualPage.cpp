/*
 * Prepares a lesson page for showing by editing its text. prepareAnimation is the full path: it
 * trims the page, has injectControls mark the html tag and add the control block, then appends the
 * speech script where it is wanted. Pages that already carry a mark are left as they are at that
 * step. lessonFixture builds a complete sample deck.
 */
#include "Lessons/VisualPage.h"

#include "Lessons/AnimationCourse.h"
#include "Lessons/PageHead.h"
#include "Support/Text.h"

namespace VisualPage {

QString prepareAnimation(const QString &html)
{
    const QString page = Text::trimmed(html);
    if (page.isEmpty())
        return {};
    QString out = injectControls(page);
    // The need is read from the page as given, but the script's presence from the result, so one
    // that came in with the controls counts too.
    if (page.contains(QLatin1String("data-speech")) && !out.contains(QLatin1String("id=\"rodaza-anim-speech\"")))
        out += u'\n' + AnimationCourse::speechScript();
    return out;
}

QString injectControls(const QString &html)
{
    if (hasControls(html))
        return html;
    // The html tag is marked first and the block inserted into that result. A page without an html
    // tag stays unmarked, and the block goes to the head or in front of the text.
    return PageHead::insert(markHold(html), u'\n' + controlsSnippet() + u'\n');
}

// Adds the hold class to the html tag and returns the text unchanged when there is no complete tag
// or the class is there already.
QString markHold(const QString &html)
{
    const qsizetype start = html.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return html;
    const qsizetype close = html.indexOf(u'>', start);
    if (close < 0)
        return html;
    // Ends before the ">", so the checks below see this tag's text and not the rest of the page.
    const QString tag = html.mid(start, close - start);
    if (tag.contains(holdClass, Qt::CaseInsensitive))
        return html;
    QString out = html;
    const qsizetype cls = tag.indexOf(QLatin1String("class="), 0, Qt::CaseInsensitive);
    // Six is the length of "class=", so this is where the opening quote is expected.
    const qsizetype quoteAt = cls < 0 ? -1 : cls + 6;
    // Positions in tag are relative to start, hence the sum. The class goes first in the list,
    // with a space to part it from the existing ones.
    if (quoteAt >= 0 && quoteAt < tag.size() && (tag.at(quoteAt) == u'"' || tag.at(quoteAt) == u'\''))
        return out.insert(start + quoteAt + 1, holdClass + u' ');
    return out.insert(close, QStringLiteral(" class=\"") + holdClass + u'"');
}

bool hasControls(const QString &html)
{
    return html.contains(mark);
}

// Looks through the whole text, not just the html tag, and ignores case, unlike hasControls.
bool startsHeld(const QString &html)
{
    return html.contains(holdClass, Qt::CaseInsensitive);
}

bool escapeClosesPage(bool flag)
{
    return flag;
}

QString lessonFixture()
{
    struct Slide {
        const char *title;
        const char *heading;
        const char *first;
        const char *second;
        const char *equation;
    };
    // Array order is page order. The strings go into the markup unescaped, so a double quote in a
    // title would end its data-title attribute.
    const Slide slides[] = {
        {"第1步：通分对齐", "分数加法 · 第 1 页：为什么要通分？", "分母不同的分数不能直接相加。", "先找一个两个分母都能整除的数。",
         "1/2 + 1/4 = 3/4"},
        {"第2步：化为同分母", "分数加法 · 第 2 页：把 1/2 变成 2/4", "分子分母同时乘 2，大小不变。", "这样两个分数的分母都是 4。",
         "1/2 = 2/4"},
        {"第3步：分子相加", "分数加法 · 第 3 页：同分母相加", "分母不变，只把分子相加。", "想一想：结果是多少？",
         "2/4 + 1/4 = ?"},
    };
    QString deck;
    for (const Slide &s : slides) {
        deck += QStringLiteral("<section class=\"rodaza-slide\" data-title=\"") + QString::fromUtf8(s.title)
            + QStringLiteral("\">\n<h2>") + QString::fromUtf8(s.heading) + QStringLiteral("</h2>\n<p>")
            + QString::fromUtf8(s.first) + QStringLiteral("</p>\n<p>") + QString::fromUtf8(s.second)
            + QStringLiteral("</p>\n<div class=\"eq\">") + QString::fromUtf8(s.equation)
            + QStringLiteral("</div>\n<div class=\"bar\"><i></i></div>\n</section>\n");
    }
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n<title>")
        + lessonTitle
        + QStringLiteral(
               "</title>\n<style>\n"
               "body{margin:0;background:#0D1117;color:#E2E8F0;font-family:sans-serif;display:flex;"
               "justify-content:center;align-items:center;min-height:100vh}\n"
               ".deck{width:min(720px,92vw)}\n"
               ".rodaza-slide{padding:24px;border:1px solid #155E75;border-radius:12px;background:#111827}\n"
               ".eq{font-size:28px;color:#FBBF24;margin:16px 0}\n"
               ".bar{height:6px;background:#1E293B;border-radius:3px;overflow:hidden}\n"
               ".bar i{display:block;height:100%;width:0;background:#38BDF8;animation:grow 2.4s linear infinite}\n"
               "@keyframes grow{from{width:0}to{width:100%}}\n"
               "</style>\n</head>\n<body>\n<main class=\"deck\">\n")
        + deck + QStringLiteral("</main>\n</body>\n</html>\n");
}

} // namespace VisualPage
