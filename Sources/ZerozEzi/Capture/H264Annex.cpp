#include "Capture/H264Annex.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype capBytes = 8'000'000;
constexpr qsizetype keptBytes = 1'000'000;

// The scan visits positions left to right from `from` and jumps over each code it records.
template<typename Visit>
void scan(const unsigned char *b, qsizetype n, qsizetype from, Visit &&visit)
{
    qsizetype i = from;
    while (i + 3 < n) {
        // A code starting at i has its 01 at i + 2 or i + 3, so positions before the next
        // 01 minus three cannot start one.
        const void *one = std::memchr(b + i + 2, 1, size_t(n - i - 2));
        if (!one)
            return;
        const qsizetype j = static_cast<const unsigned char *>(one) - b;
        if (j - 3 > i)
            i = j - 3;
        if (i + 3 >= n)
            return;
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            visit(H264Annex::Mark{i, i + 3});
            i += 3;
        } else if (i + 4 < n && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) {
            visit(H264Annex::Mark{i, i + 4});
            i += 4;
        } else {
            ++i;
        }
    }
}

const unsigned char *bytesOf(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

}

namespace H264Annex {

QList<Mark> marks(QByteArrayView bytes)
{
    QList<Mark> found;
    scan(bytesOf(bytes), bytes.size(), 0, [&](Mark m) { found.append(m); });
    return found;
}

QList<QByteArray> split(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const QList<Mark> found = marks(bytes);
    if (found.isEmpty())
        return {bytes.toByteArray()};
    QList<QByteArray> units;
    for (qsizetype k = 0; k < found.size(); ++k) {
        const qsizetype end = k + 1 < found.size() ? found[k + 1].code : bytes.size();
        if (end > found[k].nal)
            units.append(bytes.sliced(found[k].nal, end - found[k].nal).toByteArray());
    }
    return units;
}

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
    scan(bytesOf(view), view.size(), m_resume, [&](H264Annex::Mark m) {
        if (last && m.code > last->nal)
            units.append(view.sliced(last->nal, m.code - last->nal).toByteArray());
        if (first < 0)
            first = m.code;
        last = m;
        scanned = m.nal;
    });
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
