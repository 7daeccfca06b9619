/*
 * Reduces a picture to one brightness number in three ways: from a decoded picture, from encoded
 * bytes by way of a small thumbnail, or straight from the stored pixel bytes.
 */
#include "Imaging/StillMarks.h"

#include <QBuffer>
#include <QImageReader>

namespace StillMarks {

double preview(const QImage &image)
{
    if (image.isNull())
        return -1;
    // Picked, not averaged, and only then converted: this runs on every published frame.
    const QImage small = image.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (small.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < 8; ++y) {
        const uchar *line = small.constScanLine(y);
        // Four bytes a pixel, with alpha last and left out; as the colours are premultiplied, a
        // fully transparent pixel counts as black.
        for (int x = 0; x < 8; ++x)
            sum += line[4 * x] + line[4 * x + 1] + line[4 * x + 2];
    }
    return sum / (8.0 * 8.0 * 3.0);
}

double jpeg(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return -1;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Set before read() so that the picture is delivered small. A 4000 x 100 picture would scale
    // to 16 x 0, which expandedTo() lifts to 16 x 1.
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(size.scaled(16, 16, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage thumbnail = reader.read();
    return thumbnail.isNull() ? -1 : preview(thumbnail);
}

double rawBytes(const QImage &image)
{
    const uchar *bytes = image.constBits();
    const qsizetype length = image.sizeInBytes();
    if (!bytes || length < 17)
        return -1;
    // Whole division makes the sample count vary: 100 bytes give step 2 and 50 samples, 95 bytes
    // give step 1 and 95 samples. Alpha and row padding count like any other byte.
    const qsizetype step = length >= 48 ? length / 48 : 1;
    double sum = 0;
    qint64 samples = 0;
    for (qsizetype at = 0; at < length; at += step) {
        sum += bytes[at];
        ++samples;
    }
    return sum / double(samples);
}

}
