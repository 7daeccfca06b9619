#pragma once
#include <QByteArray>
#include <QImage>

// Brightness marks that tell a dark or blank picture: 0 (black) to 255 (white), or -1 when
// the mark cannot be taken. Any thread.
namespace StillMarks {
// Mean of the red, green and blue bytes of the picture squeezed to 8 x 8 (alpha not counted).
[[nodiscard]] double preview(const QImage &image);
// preview() of a thumbnail of at most 16 pixels on the long side, turned as the file says.
[[nodiscard]] double jpeg(const QByteArray &bytes);
// Mean of about 48 bytes sampled evenly from the stored pixels; -1 below 17 bytes.
[[nodiscard]] double rawBytes(const QImage &image);
}
