#include "CropqTag.h"

#include "Support/Regex.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString opener = QStringLiteral("<<crop");

const QRegularExpression &pattern()
{
    static const QRegularExpression re = Regex::compiled(CropqTag::parsePattern);
    return re;
}

// text without its last n characters (grapheme clusters), stepping back from the end so a
// long reply is not counted whole on every piece.
QString dropLast(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype at = text.size();
    for (qsizetype i = 0; i < n && at > 0; ++i)
        at = finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(at, 0));
}

} // namespace

CropqLLM CropqLLM::missing()
{
    return CropqLLM{0, false, {}, QStringLiteral("missing")};
}

CropqLLM CropqLLM::na()
{
    return CropqLLM{0, false, {}, QStringLiteral("n/a")};
}

QJsonObject CropqLLM::json() const
{
    return QJsonObject{{QStringLiteral("model"), QString()},
                       {QStringLiteral("q"), q},
                       {QStringLiteral("complete"), complete},
                       {QStringLiteral("issues"), QJsonArray::fromStringList(issues)},
                       {QStringLiteral("tag"), tag}};
}

namespace CropqTag {

QString system(const QString &base, bool requestTag)
{
    return requestTag ? base + QLatin1Char('\n') + promptLine : base;
}

QString stripComplete(const QString &text)
{
    if (!pattern().match(text).hasMatch())
        return text;
    QString out = text;
    // Taking a tag out may close one around it ("<<crop q=1 <<crop …>> complete=1 …>>"), so
    // removal repeats until no tag is left; each round makes the text shorter.
    while (pattern().match(out).hasMatch())
        out.remove(pattern());
    // The line break the model put before the tag.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

qsizetype partialHoldCount(const QString &text)
{
    qsizetype start = text.lastIndexOf(opener);
    // A closed tag the pattern did not take stays visible, but the beginning of the next
    // one after it is still held.
    if (start >= 0 && text.indexOf(QStringLiteral(">>"), start) >= 0)
        start = -1;
    qsizetype n = 0;
    if (start >= 0) {
        n = Text::graphemeCount(text.mid(start));
    } else {
        // "<<crop" is ASCII, so its first k letters are k characters wherever they stand.
        for (qsizetype k = std::min<qsizetype>(opener.size(), text.size()); k >= 1; --k) {
            if (text.endsWith(QStringView(opener).left(k))) {
                n = k;
                start = text.size() - k;
                break;
            }
        }
    }
    if (n < 1)
        return 0;
    if (start == 0)
        return n;
    return text.at(start - 1) == QLatin1Char('\n') ? n + 1 : n;
}

QString visible(const QString &text, bool finished)
{
    const QString shown = stripComplete(text);
    if (finished)
        return shown;
    const qsizetype n = partialHoldCount(shown);
    return n > 0 ? dropLast(shown, n) : shown;
}

CropqLLM parse(const QString &text)
{
    const QRegularExpressionMatch m = pattern().match(text);
    if (!m.hasMatch() || m.lastCapturedIndex() < 3)
        return CropqLLM::missing();
    bool ok = false;
    const double q = QLocale::c().toDouble(m.captured(1), &ok);
    if (!ok)
        return CropqLLM::missing();
    CropqLLM out;
    out.q = std::min(std::max(q, 0.0), 1.0);
    out.complete = m.captured(2) == u"1";
    out.issues = m.captured(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
    out.tag = QStringLiteral("ok");
    return out;
}

} // namespace CropqTag
