#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Folders and names of kept question crops. Each folder keeps the newest 40; names start with
// a UTC time stamp, so sorting them as text sorts them by age.
namespace FireShotBook {
inline const QString shotFolder = QStringLiteral("FireShots");  // under the desktop data root
inline const QString watchFolder = QStringLiteral("VornFires"); // suspected false triggers
inline const QString keptLine = QStringLiteral("已留一张框题记录");
inline constexpr int maxKept = 40;

// 2026-01-02 03:04:05.678 UTC -> "20260102-030405-678".
[[nodiscard]] QString stamp(const QDateTime &time);
// ASCII letters, digits, "-" and "_" kept, other runs become one "-", at most 24, "frame" if empty.
[[nodiscard]] QString safeToken(const QString &text);
// "20260102-030405-678-air.jpg"
[[nodiscard]] QString fileName(const QString &source, const QString &stamp);
// The oldest kept crops beyond `keep` (at least 1). Other files, such as the false-touch
// samples "ft0001-crop.jpg" that share the watch folder, are never listed.
[[nodiscard]] QStringList namesToDrop(const QStringList &existing, int keep);
}
