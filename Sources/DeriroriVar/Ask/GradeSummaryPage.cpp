/*
 * Builds the page as one string, with a head, a score heading, the summary and a list item for
 * each graded question, and hands it to the page server. Text from the parsed grading passes
 * through escaped() before it is joined to the markup.
 */
#include "GradeSummaryPage.h"

#include "Transport/PageServer.h"

namespace GradeSummaryPage {

namespace {

// Ampersands first, so an entity already in the text is escaped again rather than kept.
QString escaped(QString text)
{
    // If the angle brackets went first, the "&" of their new entities would be escaped again and
    // "<" would end as "&amp;lt;".
    return text.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}

QString itemLine(const ChatPlain::GradeItem &item)
{
    QString line = QStringLiteral("<li><b>") + escaped(ChatPlain::verdictLabel(item.verdict)) + QStringLiteral("</b> ");
    // An id of "3" reads "第3题 "; an item without an id goes straight from verdict to note.
    if (!item.id.isEmpty())
        line += u'第' + escaped(item.id) + QStringLiteral("题 ");
    return line + escaped(item.note) + QStringLiteral("</li>");
}
}

QString html(int page, const ChatPlain::GradeParsed &parsed)
{
    const QString number = QString::number(page);
    // The dash stands in for a missing score only, so a real score of 0 still shows as 0.
    const QString score = parsed.score ? QString::number(*parsed.score) : QStringLiteral("—");
    QString out = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>第") + number
        + QStringLiteral("张批改</title>\n<style>body{font-family:-apple-system,sans-serif;background:#0b1220;"
                         "color:#e2e8f0;padding:24px}h1{font-size:22px}li{margin:8px 0}</style>\n</head><body>\n<h1>第")
        + number + QStringLiteral("张 · ") + escaped(score) + QStringLiteral("分</h1>\n<p>") + escaped(parsed.summary)
        + QStringLiteral("</p>\n<ul>");
    for (const ChatPlain::GradeItem &item : parsed.items)
        out += itemLine(item);
    return out + QStringLiteral("</ul>\n</body></html>");
}

std::optional<QString> publishGradeSummary(PageServer &server, int page, const ChatPlain::GradeParsed &parsed)
{
    return server.publish(html(page, parsed));
}
}
