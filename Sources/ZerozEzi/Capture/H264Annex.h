#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// Start codes of an H.264 Annex B byte stream; units come back without their start codes.
namespace H264Annex {
struct Mark {
    qsizetype code = 0; // first byte of the start code
    qsizetype nal = 0;  // first byte after it: code + 3 or code + 4
    bool operator==(const Mark &) const = default;
};
// Every 00 00 01 and 00 00 00 01 with at least one byte after it, left to right; a
// four-byte code is one mark. 00 00 01 00 00 00 01 67 -> (0, 3), (3, 7).
[[nodiscard]] QList<Mark> marks(QByteArrayView bytes);
// The units between marks, empty ones left out; no marks: the whole input as one unit.
// 00 00 01 09 F0 -> [09 F0].
[[nodiscard]] QList<QByteArray> split(QByteArrayView bytes);
}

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
