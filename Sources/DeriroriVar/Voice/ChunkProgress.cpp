/*
 * Tracks a reading split into chunks and returns a trace line for each start, finish or cancel.
 * The caller supplies the clock, and the time between started and finished for one chunk gives its
 * duration. The pending count falls with each first finish, and reaching zero ends the reading.
 */
#include "ChunkProgress.h"

#include "Support/Text.h"

#include <algorithm>

ChunkProgress::ChunkProgress(QStringList chunks) : m_chunks(std::move(chunks)), m_pending(int(m_chunks.size())) {}

QString ChunkProgress::started(int chunk, qint64 nowMs)
{
    m_didStart = true;
    m_startedAt.insert(chunk, nowMs);
    // Counts starts, not chunk numbers, and stops at the last chunk: with 3 chunks a fourth start
    // still reads i=3/3.
    m_index = std::min(m_index + 1, std::max(count() - 1, 0));
    const QString text = m_chunks.value(chunk);
    return QStringLiteral("status speak chunk start i=%1/%2 chars=%3\n")
        .arg(m_index + 1)
        .arg(std::max(count(), 1))
        .arg(Text::graphemeCount(text));
}

ChunkProgress::Finished ChunkProgress::finished(int chunk, qint64 nowMs)
{
    // Keeps a repeated finish from lowering the pending count twice.
    if (m_finished.contains(chunk))
        return {QStringLiteral("status speak chunk dup-finish ignore remain=%1\n").arg(m_pending), false};
    m_finished.insert(chunk);
    if (m_pending > 0)
        --m_pending;
    const auto start = m_startedAt.constFind(chunk);
    // A chunk with no recorded start counts as 0 ms, as does a clock that went backwards; 0 also
    // stays outside the SILENT? range.
    const qint64 ms = start == m_startedAt.cend() ? 0 : std::max<qint64>(0, nowMs - *start);
    m_startedAt.remove(chunk);
    const int n = std::max(count(), 1);
    const qsizetype chars = Text::graphemeCount(m_chunks.value(chunk));
    QString line = QStringLiteral("status speak chunk finish i=%1/%2 remain=%3 chars=%4 ms=%5")
                       .arg(n - m_pending)
                       .arg(n)
                       .arg(m_pending)
                       .arg(chars)
                       .arg(ms);
    // A chunk that "finished" faster than it could be spoken was most likely not heard.
    if (chars > 3 && ms >= 1 && ms <= 79)
        line += QStringLiteral(" SILENT?");
    line += u'\n';
    const bool done = m_pending == 0;
    if (done) {
        m_index = -1;
        m_startedAt.clear();
    }
    return {line, done};
}

QString ChunkProgress::cancelled(int chunk)
{
    // A late finish of the cancelled chunk is then treated as a repeat.
    m_finished.insert(chunk);
    // Built before the reset below, so it shows the position and remainder at the moment of
    // cancelling.
    const QString line = QStringLiteral("status speak chunk cancel i=%1/%2 remain=%3\n")
                             .arg(m_index + 1)
                             .arg(std::max(count(), 1))
                             .arg(m_pending);
    m_pending = 0;
    m_index = -1;
    m_startedAt.clear();
    return line;
}
