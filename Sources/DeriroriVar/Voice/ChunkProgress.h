#pragma once
#include <QHash>
#include <QSet>
#include <QStringList>

// The bookkeeping of one chunked reading: which chunk runs, which finished, and the trace
// line of each event. A chunk is known by its index; a repeated finish is ignored.
class ChunkProgress {
public:
    struct Finished {
        QString trace;
        bool readingDone = false; // the last pending chunk finished
        bool operator==(const Finished &) const = default;
    };

    ChunkProgress() = default;
    explicit ChunkProgress(QStringList chunks);

    [[nodiscard]] int count() const { return int(m_chunks.size()); }
    [[nodiscard]] int pending() const { return m_pending; }
    [[nodiscard]] bool didStart() const { return m_didStart; }
    // "status speak chunk start i=1/3 chars=9\n"
    [[nodiscard]] QString started(int chunk, qint64 nowMs);
    // "status speak chunk finish i=1/3 remain=2 chars=9 ms=840\n", " SILENT?" before the line
    // feed when a chunk of more than 3 characters took 1 to 79 ms; a repeat gives
    // "status speak chunk dup-finish ignore remain=2\n".
    [[nodiscard]] Finished finished(int chunk, qint64 nowMs);
    // "status speak chunk cancel i=2/3 remain=2\n"; nothing is pending afterwards.
    [[nodiscard]] QString cancelled(int chunk);

private:
    QStringList m_chunks;
    int m_pending = 0;
    int m_index = -1;
    bool m_didStart = false;
    QSet<int> m_finished;
    QHash<int, qint64> m_startedAt;
};
