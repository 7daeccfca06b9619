/*
 * Finds the best place for a block by plain text search, from the head down to the very start of
 * the page.
 */
#include "Lessons/PageHead.h"

namespace PageHead {

namespace {

// The index just past the first ">" after `opening` (case ignored), or -1.
qsizetype pastTag(const QString &html, QLatin1String opening)
{
    const qsizetype at = html.indexOf(opening, 0, Qt::CaseInsensitive);
    if (at < 0)
        return -1;
    const qsizetype close = html.indexOf(u'>', at + opening.size());
    return close < 0 ? -1 : close + 1;
}

} // namespace

QString insert(const QString &html, const QString &block)
{
    QString out = html;
    // An opening without a closing ">" counts as absent and falls through to the next choice.
    if (const qsizetype head = pastTag(html, QLatin1String("<head")); head >= 0)
        return out.insert(head, block);
    // "<html><body>" becomes "<html>", a new head holding the block, then "<body>".
    if (const qsizetype root = pastTag(html, QLatin1String("<html")); root >= 0)
        return out.insert(root, QStringLiteral("\n<head>") + block + QStringLiteral("</head>\n"));
    return block + html;
}

} // namespace PageHead
