#include "Text.h"

#include <QTextBoundaryFinder>

namespace Text {

QString trimmed(const QString &text)
{
    // QChar::isSpace covers the Unicode separators plus U+0009..U+000D and U+0085.
    return text.trimmed();
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        out.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return out;
}

QString graphemePrefix(const QString &text, qsizetype n)
{
    if (n <= 0 || text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        pos = next;
    }
    return text.left(pos);
}

QString graphemeSuffix(const QString &text, qsizetype n)
{
    if (n <= 0 || text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype pos = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype prev = finder.toPreviousBoundary();
        if (prev == -1)
            return text;
        pos = prev;
    }
    return text.mid(pos);
}

} // namespace Text
