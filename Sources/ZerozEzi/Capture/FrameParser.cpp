/*
 * Collects stream chunks and copies out each payload once its whole frame has arrived. An
 * incomplete frame stays at m_start, and its header is checked again on the next append.
 */
#include "Capture/FrameParser.h"

#include "Capture/FrameCodec.h"

#include <cstring>

namespace {

quint32 readBe32(const char *p)
{
    // Unsigned bytes, since a negative char would sign-extend and spoil the upper bits.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Reads 8 bytes, so the caller must have that many left.
bool isHeader(const char *p)
{
    if (std::memcmp(p, FrameCodec::magic.data(), 4) != 0)
        return false;
    const quint32 length = readBe32(p + 4);
    return length >= 1 && length <= FrameCodec::maxPayload;
}

}

QList<QByteArray> FrameParser::append(QByteArrayView bytes)
{
    if (m_start == m_bytes.size()) {
        m_bytes.resize(0); // keeps the capacity
        m_start = 0;
    } else if (m_start > 0 && m_start >= m_bytes.size() - m_start) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes.append(bytes);

    QList<QByteArray> payloads;
    // Taken after the append, which may move the array.
    const char *data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    qsizetype start = m_start;
    while (size - start >= FrameCodec::headerSize) {
        if (!isHeader(data + start)) {
            // Sliding byte by byte only ever stops on an 'H' or 7 bytes before the end,
            // so jump straight to the next 'H' that still has a whole header behind it.
            const qsizetype last = size - FrameCodec::headerSize;
            const void *h = start + 1 <= last ? std::memchr(data + start + 1, 'H', size_t(last - start)) : nullptr;
            // Without an 'H' the last 7 bytes stay, as they may begin a header: size 20 gives last
            // 12 and start 13.
            start = h ? static_cast<const char *>(h) - data : last + 1;
            continue;
        }
        const qsizetype length = readBe32(data + start + 4);
        if (size - start < FrameCodec::headerSize + length)
            break;
        payloads.append(QByteArray(data + start + FrameCodec::headerSize, length));
        start += FrameCodec::headerSize + length;
    }
    m_start = start;
    return payloads;
}

QByteArrayView FrameParser::buffer() const
{
    // A view into m_bytes, valid until the next append.
    return QByteArrayView(m_bytes).sliced(m_start);
}
