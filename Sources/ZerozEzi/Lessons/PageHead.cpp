#include "Lessons/PageHead.h"

namespace PageHead {

namespace {

// The index just past the ">" that closes the first tag starting with `opening`, or -1.
qsizetype pastTag(const QString &lower, QLatin1String opening)
{
    const qsizetype at = lower.indexOf(opening);
    if (at < 0)
        return -1;
    const qsizetype close = lower.indexOf(u'>', at + opening.size());
    return close < 0 ? -1 : close + 1;
}

} // namespace

QString insert(const QString &html, const QString &block)
{
    const QString lower = html.toLower();
    QString out = html;
    if (const qsizetype head = pastTag(lower, QLatin1String("<head")); head >= 0)
        return out.insert(head, block);
    if (const qsizetype root = pastTag(lower, QLatin1String("<html")); root >= 0)
        return out.insert(root, QStringLiteral("\n<head>") + block + QStringLiteral("</head>\n"));
    return block + html;
}

} // namespace PageHead
