/*
 * Writes frames as header, then payload; the shifts in be32 give big-endian order on any host.
 */
#include "Capture/FrameCodec.h"

namespace FrameCodec {

QByteArray be32(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

QByteArray encode(QByteArrayView jpeg)
{
    QByteArray frame;
    frame.reserve(headerSize + jpeg.size());
    frame.append(magic);
    frame.append(be32(quint32(jpeg.size())));
    frame.append(jpeg);
    return frame;
}

}
