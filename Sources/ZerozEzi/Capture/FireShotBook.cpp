/*
 * Builds file names for crops and picks the old ones to delete. fileName joins a stamp and a
 * source, both passed through safeToken, and namesToDrop recognises that pattern and relies on its
 * leading stamp for age order.
 */
#include "FireShotBook.h"

#include "Support/Regex.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace FireShotBook {

QString stamp(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // Fixed widths with leading zeros make text order equal time order.
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d-%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec());
}

QString safeToken(const QString &text)
{
    constexpr qsizetype limit = 24;
    QString token;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size() && token.size() < limit) {
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        // Whole graphemes are tested, so a letter with a combining accent becomes one dash. "第3题
        // a" builds "-3-a" and is trimmed to "3-a".
        const QStringView character = QStringView(text).mid(start, end - start);
        const QChar c = character.front();
        const bool plain = character.size() == 1 && c.unicode() < 128
            && (c.isLetterOrNumber() || c == u'-' || c == u'_');
        if (plain)
            token += c;
        else if (!token.endsWith(u'-'))
            token += u'-';
        start = end;
    }
    while (token.startsWith(u'-'))
        token.remove(0, 1);
    while (token.endsWith(u'-'))
        token.chop(1);
    return token.isEmpty() ? QStringLiteral("frame") : token;
}

QString fileName(const QString &source, const QString &stampText)
{
    // A stamp has 19 characters, under the limit of 24, so it passes unchanged.
    return safeToken(stampText) + u'-' + safeToken(source) + QStringLiteral(".jpg");
}

QStringList namesToDrop(const QStringList &existing, int keep)
{
    // Only names that fileName() makes; the watch folder also holds false-touch samples.
    static const QRegularExpression keptName = Regex::compiled(
        QStringLiteral(R"(^[0-9]{8}-[0-9]{6}-[0-9]{3}-[A-Za-z0-9_-]+\.jpg$)"), QRegularExpression::CaseInsensitiveOption);
    QStringList kept;
    for (const QString &name : existing) {
        if (keptName.match(name).hasMatch())
            kept.append(name);
    }
    std::sort(kept.begin(), kept.end());
    const qsizetype keepCount = std::max(keep, 1);
    if (kept.size() <= keepCount)
        return {};
    // Oldest first after the sort: 42 matches with keep 40 give the first 2.
    return kept.mid(0, kept.size() - keepCount);
}

} // namespace FireShotBook
