#include "Text.h"

#include <algorithm>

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

namespace {

// No rule of grapheme clustering joins two of these: printable ASCII and the line feed, CJK
// ideographs and punctuation up to the combining tone marks, full-width ASCII forms.
bool standsAlone(char16_t c)
{
    return (c >= 0x20 && c <= 0x7E) || c == u'\n' || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x3029)
        || (c >= 0xFF01 && c <= 0xFF5E);
}

qsizetype countedByFinder(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    // The boundary finder works out every kind of break over all it is given, which takes a
    // frame or more for a long answer; it only gets the stretches where neighbours may join,
    // each starting and ending where two lone characters meet.
    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype count = 0;
    qsizetype at = 0;
    while (at < n) {
        if (standsAlone(all[at].unicode()) && (at + 1 == n || standsAlone(all[at + 1].unicode()))) {
            ++count;
            ++at;
            continue;
        }
        qsizetype end = at + 1;
        while (end < n && !(standsAlone(all[end - 1].unicode()) && standsAlone(all[end].unicode())))
            ++end;
        count += countedByFinder(all.mid(at, end - at));
        at = end;
    }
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
    // Every character takes at least one code unit: a text no longer than n is whole.
    if (text.size() <= n)
        return text;
    // A finder works out the boundaries of all it is given, so it gets a window a little past
    // the n characters, grown when they turn out longer, never the whole text: the first
    // characters of an answer with a million more waiting cost what they cost alone.
    qsizetype window = n * 4 + 16;
    for (;;) {
        const qsizetype end = std::min(text.size(), window);
        const bool toTheEnd = end == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), end);
        qsizetype count = 0;
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
            // Whether a boundary stands depends on the code point after it, which the window's
            // end may cut in two (a surrogate pair): only those with it whole inside count.
            if (!toTheEnd && at > end - 2)
                break;
            if (++count == n)
                return text.left(at);
        }
        if (toTheEnd)
            return text;
        window *= 2;
    }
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
