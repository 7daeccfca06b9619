#pragma once
#include "Capture/H264Annex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// Incremental splitter: a unit comes out once the start code after it has arrived, so the
// newest unit always waits. A stream without start codes is cut to its last 1,000,000 bytes
// once it passes 8,000,000.
class AnnexStream
{
public:
    [[nodiscard]] QList<QByteArray> append(QByteArrayView bytes);
    // What waits for the next start code.
    [[nodiscard]] QByteArrayView buffer() const;

private:
    QByteArray m_bytes;
    qsizetype m_start = 0; // emitted bytes are skipped, compacted when they dominate
    // The scan's place, relative to m_start: the one mark found and not yet closed, and
    // where the next scan goes on.
    std::optional<H264Annex::Mark> m_pending;
    qsizetype m_resume = 0;
};
