#pragma once
#include <QByteArray>
#include <QString>

// QR codes (error correction M) as small SVG documents: one 1-by-1 rect per dark module,
// a 4-module white quiet zone, crisp edges.
namespace StudyProcessQR {
// The code of the trimmed text; empty for blank text or when no code can be made.
[[nodiscard]] QByteArray svg(const QString &text);
// The code of the first address a phone can open among the server's address lines.
[[nodiscard]] QByteArray svgForPhoneURL(const QString &advertised);
}
