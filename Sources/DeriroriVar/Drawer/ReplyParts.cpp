/*
 * Splits a growing reply into fixed rows and a short changing tail. A call to show first finds how
 * much of the earlier state still holds, then moves the revealed end, seals the parts that are now
 * closed as rows, and rebuilds the tail. Positions are UTF-16 units while counts are grapheme
 * clusters, so m_end and m_count, like m_sealed and m_sealedCount, must move together. partHeight
 * measures sealed rows off screen and keeps the results by row.
 */
#include "Drawer/ReplyParts.h"

#include "Chat/ChatPlain.h"
#include "Support/Text.h"

#include <QTextBlockFormat>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

namespace {

bool endsSentence(QChar c)
{
    return c == u'。' || c == u'！' || c == u'？' || c == u'；' || c == u'.' || c == u'!' || c == u'?';
}

}

bool ReplyParts::show(const QString &sanitized, qsizetype count, qsizetype characters)
{
    count = std::clamp<qsizetype>(count, 0, characters);
    const QString tailBefore = m_tail;
    const qsizetype partsBefore = m_parts.size();
    bool cut = false;
    // Compares the buffer, not the letters: m_text shares the caller's data, so an unchanged
    // string costs nothing here. A different buffer with equal text merely goes through the
    // comparison below.
    if (sanitized.constData() != m_text.constData() || sanitized.size() != m_text.size()) {
        // Only what was revealed matters: where the new text first differs within it.
        const qsizetype common = std::min(m_end, sanitized.size());
        const auto first = std::mismatch(sanitized.cbegin(), sanitized.cbegin() + common, m_text.cbegin());
        const qsizetype same = first.first - sanitized.cbegin();
        m_text = sanitized;
        if (same < m_end) {
            keepBefore(same);
            cut = true;
        }
    }
    // The reveal went back. Within the tail it is enough to walk again from the tail's start;
    // before that the parts go too and the walk starts at zero.
    if (count < m_count) {
        if (count < m_sealedCount)
            keepBefore(0);
        m_end = m_sealed;
        m_count = m_sealedCount;
    }
    // The whole text is shown, so its end is known without walking the clusters.
    if (count >= characters) {
        m_end = m_text.size();
    } else {
        m_end = advance(m_end, count - m_count);
    }
    m_count = count;

    // Parts the revealed text now closes.
    QStringList sealed;
    // One step may close several parts, so this runs until the rest stays open. The rows are added
    // together afterwards, since m_parts may change only between the begin and end calls of the
    // model.
    for (;;) {
        const qsizetype close = closeOf(m_sealed, m_end);
        if (close < 0)
            break;
        // The line feed belongs to neither part but is counted. With a feed at 4200 the first part
        // covers 0 to 4200 and the next starts at 4201.
        const qsizetype next = close < m_text.size() && m_text[close] == u'\n' ? close + 1 : close;
        sealed.append(ChatPlain::glueFractions(m_text.sliced(m_sealed, close - m_sealed)));
        m_starts.append(m_sealed);
        m_startCounts.append(m_sealedCount);
        m_sealedCount += Text::graphemeCount(m_text.sliced(m_sealed, next - m_sealed));
        m_sealed = next;
    }
    if (!sealed.isEmpty()) {
        beginInsertRows({}, int(m_parts.size()), int(m_parts.size() + sealed.size() - 1));
        m_parts.append(sealed);
        endInsertRows();
    }
    m_tail = ChatPlain::glueFractions(m_text.sliced(m_sealed, m_end - m_sealed));
    const bool tailMoved = m_tail != tailBefore;
    if (tailMoved)
        Q_EMIT tailChanged();
    // A cut counts by itself: parts dropped and sealed again can leave the row count and the tail
    // as they were.
    return tailMoved || cut || m_parts.size() != partsBefore;
}

void ReplyParts::keepBefore(qsizetype changed)
{
    // A part stays while its text and the line feed after it came before the change.
    qsizetype keep = m_parts.size();
    while (keep > 0) {
        // The end of part keep - 1, its line feed included. With starts 0 and 4201, the tail at
        // 8500 and a change at 5000, the second part goes (8500 > 5000), the first stays (4201 <=
        // 5000), and the tail starts at 4201 again.
        const qsizetype next = keep < m_starts.size() ? m_starts[keep] : m_sealed;
        if (next <= changed)
            break;
        --keep;
    }
    if (keep < m_parts.size()) {
        m_sealed = m_starts[keep];
        m_sealedCount = m_startCounts[keep];
        beginRemoveRows({}, int(keep), int(m_parts.size() - 1));
        m_parts.resize(keep);
        m_starts.resize(keep);
        m_startCounts.resize(keep);
        endRemoveRows();
        // Heights are stored by row, so a new part in a dropped row must not inherit the old
        // one's.
        m_measured.heights.resize(std::min(m_measured.heights.size(), keep));
    }
    m_end = m_sealed;
    m_count = m_sealedCount;
}

qsizetype ReplyParts::closeOf(qsizetype from, qsizetype end) const
{
    const qsizetype least = from + partLength;
    const qsizetype most = from + 4 * partLength;
    if (least >= m_text.size())
        return -1;
    // Searched in the full text, not just the revealed part, so the cut is the same at any reveal
    // speed. A feed that is found but not yet revealed keeps the part open.
    const qsizetype feed = m_text.indexOf(u'\n', least);
    if (feed >= 0 && feed < most)
        return feed < end ? feed : -1;
    // The paragraph may still get its line feed within reach, so no cut is settled yet.
    if (m_text.size() < most)
        return -1;
    // One paragraph runs on: after its last sentence in reach, else where it stands.
    qsizetype at = most;
    // Backwards from the far limit, so the part is as long as it can be; i + 1 keeps the closing
    // mark with its sentence.
    for (qsizetype i = most - 1; i >= least; --i) {
        if (endsSentence(m_text[i])) {
            at = i + 1;
            break;
        }
    }
    if (at == most && m_text[at].isLowSurrogate())
        --at;
    return at <= end ? at : -1;
}

qsizetype ReplyParts::advance(qsizetype from, qsizetype n) const
{
    if (n <= 0 || from >= m_text.size())
        return from;
    // A finder over a window a little past the n characters, grown when they are longer.
    qsizetype window = n * 4 + 16;
    // For n = 10 the first window is 56 units; it doubles when the clusters are longer than that.
    for (;;) {
        const qsizetype end = std::min(m_text.size(), from + window);
        const bool toTheEnd = end == m_text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.constData() + from, end - from);
        qsizetype count = 0;
        for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
            // A boundary depends on the code point after it, which the window may cut.
            if (!toTheEnd && from + at > end - 2)
                break;
            if (++count == n)
                return from + at;
        }
        if (toTheEnd)
            return m_text.size();
        window *= 2;
    }
}

QString ReplyParts::whole() const
{
    if (m_parts.isEmpty())
        return m_tail;
    return m_parts.join(u'\n') + u'\n' + m_tail;
}

double ReplyParts::partHeight(int row, double width, const QFont &font, double spacing) const
{
    if (row < 0 || row >= m_parts.size())
        return 0;
    // A new width, font or spacing makes all the kept heights useless, so they go together; -1
    // then marks a row not measured yet.
    if (width != m_measured.width || font != m_measured.font || spacing != m_measured.spacing)
        m_measured = {width, font, spacing, {}};
    while (m_measured.heights.size() <= row)
        m_measured.heights.append(-1);
    double &height = m_measured.heights[row];
    if (height >= 0)
        return height;
    // As the reply's editor lays its text out: no margin, wrapped at words or anywhere, the
    // spacing between the lines of every paragraph.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setUseDesignMetrics(true);
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setTextWidth(width);
    document.setPlainText(m_parts[row]);
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    // Merged after the text is set, because it reaches just the blocks that exist by then.
    all.mergeBlockFormat(format);
    height = document.size().height();
    return height;
}

int ReplyParts::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_parts.size());
}

QVariant ReplyParts::data(const QModelIndex &index, int role) const
{
    if (role != TextRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return m_parts[index.row()];
}

QHash<int, QByteArray> ReplyParts::roleNames() const
{
    return {{TextRole, "text"}};
}
