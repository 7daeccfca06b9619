#include "Capture/AnnexStream.h"

#include <algorithm>

namespace {

constexpr qsizetype capBytes = 8'000'000;
constexpr qsizetype keptBytes = 1'000'000;

}

QList<QByteArray> AnnexStream::append(QByteArrayView bytes)
{
    if (m_start == m_bytes.size()) {
        m_bytes.resize(0);
        m_start = 0;
    } else if (m_start > 0 && m_start >= m_bytes.size() - m_start) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes.append(bytes);
    if (m_bytes.size() - m_start > capBytes) {
        m_start = m_bytes.size() - keptBytes;
        m_bytes.remove(0, m_start);
        m_start = 0;
        m_pending.reset();
        m_resume = 0;
    }

    // The scan goes on where the previous call left it: positions up to 4 bytes before the
    // old end were decided for good, so the marks found are those of a scan from the start.
    const QByteArrayView view = buffer();
    QList<QByteArray> units;
    std::optional<H264Annex::Mark> last = m_pending;
    qsizetype first = -1; // code of the first mark
    qsizetype scanned = m_resume;
    if (last)
        first = last->code;
    for (const H264Annex::Mark &m : H264Annex::marks(view, m_resume)) {
        if (last && m.code > last->nal)
            units.append(view.sliced(last->nal, m.code - last->nal).toByteArray());
        if (first < 0)
            first = m.code;
        last = m;
        scanned = m.nal;
    }
    // With a single mark nothing moves: the bytes in front of it wait as well.
    const qsizetype drop = last && last->code != first ? last->code : 0;
    m_start += drop;
    if (last)
        m_pending = H264Annex::Mark{last->code - drop, last->nal - drop};
    m_resume = std::max(scanned, view.size() - 4) - drop;
    if (m_resume < 0)
        m_resume = 0;
    return units;
}

QByteArrayView AnnexStream::buffer() const
{
    return QByteArrayView(m_bytes).sliced(m_start);
}
