#include "Capture/StillBitmap.h"

#include <QBuffer>
#include <QImageReader>

namespace StillBitmap {

std::optional<QImage> decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The phone's stills carry their turn separately; the pixels are taken as stored.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

}
