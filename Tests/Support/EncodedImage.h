#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A picture as a file of that format would hold it.
inline QByteArray encoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
