#include "TraceWriter.h"

#include "Files.h"

TraceWriter::TraceWriter(Clock clock)
    : m_clock(std::move(clock))
{
}

void TraceWriter::append(const QString &path, const QString &line, Repeats repeats)
{
    const QByteArray bytes = line.toUtf8();
    if (bytes.isEmpty())
        return;
    if (path != m_path) {
        m_path = path;
        m_runs.clear();
        m_midLine = false;
    }
    const qint64 now = m_clock.elapsedMs();
    const bool whole = bytes.endsWith('\n');
    if (repeats == Repeats::Written || !whole || m_midLine) {
        // An event ends the runs before it: their counts stand before it, and a poll's line
        // after it shows again. A count never lands inside a line written in parts.
        if (!m_midLine) {
            for (Run &run : m_runs)
                writeCount(run, now);
            m_runs.clear();
        }
        write(bytes);
        m_midLine = !whole;
        return;
    }
    for (Run &run : m_runs) {
        if (now - run.shownMs >= foldWindowMs)
            writeCount(run, now);
    }
    // A line that has not come again within the window shows again when it next comes.
    m_runs.removeIf([now](const Run &run) { return run.count == 0 && now - run.shownMs >= foldWindowMs; });
    for (Run &run : m_runs) {
        if (run.line == bytes) {
            ++run.count;
            return;
        }
    }
    write(bytes);
    m_runs.append(Run{bytes, now, 0});
}

void TraceWriter::writeCount(Run &run, qint64 now)
{
    if (run.count == 0)
        return;
    write(run.line.chopped(1) + QStringLiteral(" ×%1\n").arg(run.count).toUtf8());
    run.count = 0;
    run.shownMs = now;
}

void TraceWriter::write(const QByteArray &bytes)
{
    m_written += bytes.size();
    // Opened per line: a trace deleted while the desk runs is made again by the next line.
    (void)Files::appendLineKeepingNewest(m_path, bytes, capBytes, Files::Torn::Continue, trimToBytes);
}
