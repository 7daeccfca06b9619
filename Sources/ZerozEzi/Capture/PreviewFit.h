#pragma once
#include <QSize>
#include <QString>

// The preview's size for a clarity ID; a preview is never scaled up.
namespace PreviewFit {
// Trimmed, lower-cased "720", "720p", "720p4m" -> 1280; anything else -> 1920.
[[nodiscard]] int longSide(const QString &clarity);
// Long side scaled to longSide, both sides even and at least 2; (0, 0) for a side below 2.
// (1921, 1081, "720p") -> (1280, 720).
[[nodiscard]] QSize output(int sourceW, int sourceH, const QString &clarity);
// Long side 1600 ..= 1920 and short side at least 900.
[[nodiscard]] bool about1080(int width, int height);
[[nodiscard]] bool keepsSourcePixels(int sourceW, int sourceH, const QString &clarity);
}
