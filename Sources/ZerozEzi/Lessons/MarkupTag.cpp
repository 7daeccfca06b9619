/*
 * Scans tag text by character instead of parsing it. openingTag cuts one tag out of a larger text;
 * attribute then searches that tag for a name and hands a hit to quotedValue, which accepts it
 * when an equals sign and a quote follow.
 */
#include "Lessons/MarkupTag.h"

namespace MarkupTag {

bool isNameChar(QChar c)
{
    return c.isLetter() || c == u'-' || c == u'_' || c == u':';
}

QString openingTag(const QString &text, qsizetype start)
{
    QChar quote;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes just the same quote character ends the stretch, so a ">" there does not
        // close the tag.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return text.mid(start, i - start + 1);
        }
    }
    return text.mid(start);
}

namespace {

qsizetype skipSpace(const QString &tag, qsizetype i)
{
    while (i < tag.size() && tag.at(i).isSpace())
        ++i;
    return i;
}

// The value after a hit that ends at `i`, or nullopt when the hit is not `name="value"`.
std::optional<QString> quotedValue(const QString &tag, qsizetype i)
{
    i = skipSpace(tag, i);
    if (i >= tag.size() || tag.at(i) != u'=')
        return std::nullopt;
    i = skipSpace(tag, i + 1);
    if (i >= tag.size() || (tag.at(i) != u'"' && tag.at(i) != u'\''))
        return std::nullopt;
    const QChar quote = tag.at(i);
    const qsizetype end = tag.indexOf(quote, i + 1);
    // A value whose closing quote is missing runs to the end of the tag.
    return end < 0 ? tag.mid(i + 1) : tag.mid(i + 1, end - i - 1);
}

} // namespace

std::optional<QString> attribute(const QString &tag, const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    qsizetype from = 0;
    while (true) {
        const qsizetype hit = tag.indexOf(name, from, Qt::CaseInsensitive);
        if (hit < 0)
            return std::nullopt;
        // Resume one character on, so a rejected hit such as the one in stroke-width does not hide
        // a real width later.
        from = hit + 1;
        if (hit > 0 && isNameChar(tag.at(hit - 1)))
            continue;
        if (auto value = quotedValue(tag, hit + name.size()))
            return value;
    }
}

} // namespace MarkupTag
