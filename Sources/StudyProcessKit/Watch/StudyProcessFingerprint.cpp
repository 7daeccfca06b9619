/*
 * Reduces a picture to 64 bits that describe its brightness pattern: it is averaged over 8 rows of
 * 9 cells, and each bit tells whether a cell is darker than its right neighbour. dhash64 packs an
 * image into BGR bytes, dhash64BGR turns these into grey values and dhash64Gray makes the bits;
 * hamming counts the bits in which two results differ. Unusable input gives 0, and so does a
 * picture of one flat colour.
 */
#include "StudyProcessFingerprint.h"

#include <QImage>

#include <algorithm>
#include <bit>

namespace StudyProcessFingerprint {

quint64 dhash64(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return 0;
    // Premultiplied 32-bit pixels lie in memory as B, G, R, A on a little-endian machine.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (argb.isNull())
        return 0;
    QByteArray bgr(qsizetype(w) * h * 3, Qt::Uninitialized);
    char *out = bgr.data();
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *out++ = char(qBlue(row[x]));
            *out++ = char(qGreen(row[x]));
            *out++ = char(qRed(row[x]));
        }
    }
    return dhash64BGR(w, h, bgr);
}

quint64 dhash64BGR(int width, int height, const QByteArray &bgr)
{
    if (width < 1 || height < 1)
        return 0;
    // Widened before multiplying, since the product of two ints could overflow.
    const qsizetype pixels = qsizetype(width) * height;
    if (bgr.size() < pixels * 3)
        return 0;
    QVector<float> gray(pixels);
    const auto *p = reinterpret_cast<const uchar *>(bgr.constData());
    for (qsizetype i = 0; i < pixels; ++i, p += 3)
        gray[i] = float(p[0]) * 0.114f + float(p[1]) * 0.587f + float(p[2]) * 0.299f;
    return dhash64Gray(width, height, gray);
}

quint64 dhash64Gray(int width, int height, const QVector<float> &gray)
{
    if (width < 1 || height < 1)
        return 0;
    if (gray.size() < qsizetype(width) * height)
        return 0;
    const QVector<int> ys = edges(height, 8);
    const QVector<int> xs = edges(width, 9);
    double means[8][9];
    for (int r = 0; r < 8; ++r) {
        const int y0 = ys[r];
        int y1 = ys[r + 1];
        // A picture smaller than the grid has empty cells; each is widened to one pixel, so the
        // divisor below is never 0. At height 4 the first row runs from 0 to 0 and becomes 0 to 1.
        if (y0 >= y1)
            y1 = std::min(y0 + 1, height);
        for (int c = 0; c < 9; ++c) {
            const int x0 = xs[c];
            int x1 = xs[c + 1];
            if (x0 >= x1)
                x1 = std::min(x0 + 1, width);
            // Summed in double: the sum of equal single-precision values is then exact, so cells
            // of one flat colour get equal means whatever their sizes and set no bit.
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    sum += gray[qsizetype(y) * width + x];
            means[r][c] = sum / double((y1 - y0) * (x1 - x0));
        }
    }
    // Nine cells give eight comparisons per row; the top left one ends up in the highest bit.
    quint64 result = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            result = (result << 1) | (means[r][c] < means[r][c + 1] ? 1u : 0u);
    return result;
}

int hamming(quint64 a, quint64 b)
{
    return std::popcount(a ^ b);
}

QString hashKey(quint64 fingerprint)
{
    // Padded to 16 hex digits, so 255 gives "00000000000000ff".
    return QStringLiteral("%1").arg(fingerprint, 16, 16, QLatin1Char('0'));
}

QVector<int> edges(int n, int parts)
{
    QVector<int> out;
    out.reserve(parts + 1);
    // Rounded down: 20 in 8 parts gives 0, 2, 5, 7, 10, 12, 15, 17, 20.
    for (int i = 0; i <= parts; ++i)
        out << int(double(n) * i / parts);
    return out;
}

} // namespace StudyProcessFingerprint
