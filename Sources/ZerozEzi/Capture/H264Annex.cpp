#include "Capture/H264Annex.h"

#include <cstring>

namespace {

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

QList<Mark> marks(QByteArrayView bytes, qsizetype from)
{
    QList<Mark> found;
    scan(bytesOf(bytes), bytes.size(), from, [&](Mark m) { found.append(m); });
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
