#pragma once
#include "Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes status trace lines to one file, within a cap, folding the lines that polls write on
// every pass. Between two events (lines not folded) each folding line shows once; its repeats
// are counted, and the count is written as "<line> ×<n>" a minute after the line last showed
// (with the next folding line) or before the next event, so it stands where the repeats
// happened. Events, part lines (no line feed) and whatever continues them are written as they
// come. Not thread-safe: one owner, or a lock around it.
class TraceWriter
{
public:
    // The trace keeps its newest lines within this; when it would pass it, the oldest lines go
    // until a quarter is free again, so a busy desk rewrites the file once per 128 KiB of lines.
    static constexpr qint64 capBytes = 512 * 1024;
    static constexpr qint64 trimToBytes = capBytes / 4 * 3;
    // A folding line's repeats show at most once per this, as "<line> ×<repeats since it showed>".
    static constexpr qint64 foldWindowMs = 60'000;

    enum class Repeats {
        Written, // every line is an event of its own
        Folded,  // a poll's line: its repeats between two events are counted
    };

    explicit TraceWriter(Clock clock);
    void append(const QString &path, const QString &line, Repeats repeats = Repeats::Written);
    // Bytes handed to the file so far, over every path.
    [[nodiscard]] qint64 written() const { return m_written; }

private:
    struct Run {
        QByteArray line;    // with its line feed
        qint64 shownMs = 0; // when the line or its count was last written
        qint64 count = 0;   // repeats since then
    };
    void write(const QByteArray &bytes);
    void writeCount(Run &run, qint64 now);

    Clock m_clock;
    QString m_path;
    QList<Run> m_runs;      // the folding lines since the last event, first seen first
    bool m_midLine = false; // the last write ended without a line feed
    qint64 m_written = 0;
};

namespace LiveProof {
// The line a poll writes on every pass ("status usb no-device"), through the trace's one
// writer like every other line, folded into a count.
void statusRepeating(const QString &words);
// Bytes written to the trace by this process so far: how far its newest lines have moved on.
[[nodiscard]] qint64 writtenBytes();
}
