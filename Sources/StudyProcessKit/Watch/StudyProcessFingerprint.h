#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

class QImage;

// A page picture as a 64-bit difference hash: 8 rows of 9 cells, one bit per neighbour pair,
// set where brightness rises from left to right. Bit 63 compares the top row's first two
// cells, bit 0 the bottom row's last two. 0 also stands for a picture without pixels.
namespace StudyProcessFingerprint {
// Largest distance at which a view is the same as the last view.
inline constexpr int vsLastViewMax = 6;
// Largest distance at which a view is a page already kept in the current segment.
inline constexpr int vsKeptSegmentMax = 16;

[[nodiscard]] quint64 dhash64(const QImage &image);
// Packed 8-bit B, G, R pixels, rows top to bottom; 0 when the buffer is short.
[[nodiscard]] quint64 dhash64BGR(int width, int height, const QByteArray &bgr);
// Row-major gray values; 0 when the buffer is short.
[[nodiscard]] quint64 dhash64Gray(int width, int height, const QVector<float> &gray);
[[nodiscard]] int hamming(quint64 a, quint64 b);
// 2748 -> "0000000000000abc".
[[nodiscard]] QString hashKey(quint64 fingerprint);
// Cell borders along a side: edges(100, 8) -> 0, 12, 25, 37, 50, 62, 75, 87, 100.
[[nodiscard]] QVector<int> edges(int n, int parts);
}
