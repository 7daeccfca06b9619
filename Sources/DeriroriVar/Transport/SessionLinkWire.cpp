/*
 * Builds and parses the length-prefixed frames of the session link, and converts between raw
 * HTTP/1.1 text and its parts. Outgoing data is built inside out: an envelope or ping payload goes
 * into a frame, and the frame's bytes go to write. Incoming bytes pass through a Reader, whose
 * frames carry payloads for openEnvelope or pingSeconds. Only the Reader keeps state between
 * calls; the parsers report malformed input as an absent value.
 */
#include "Transport/SessionLinkWire.h"

#include "Support/Json.h"
#include "Transport/SocketIO.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace SessionLinkWire {

namespace {

// One type byte plus four length bytes; a ping frame with its 8-byte payload is thus 13 bytes.
constexpr qsizetype headerSize = 5;

quint32 readBe32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

} // namespace

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray frame(quint8 type, QByteArrayView payload)
{
    QByteArray bytes;
    bytes.reserve(headerSize + payload.size());
    bytes.append(char(type));
    bytes.append(be32(quint32(payload.size())));
    bytes.append(payload);
    return bytes;
}

bool write(int fd, QByteArrayView data, int timeoutMs)
{
    return fd >= 0 && SocketIO::writeAll(fd, data, timeoutMs);
}

QByteArray pingPayload(double seconds)
{
    quint64 bits = 0;
    static_assert(sizeof bits == sizeof seconds);
    // Copies the bit pattern rather than converting the number: 1.0 travels as 3F F0 and six zero
    // bytes.
    std::memcpy(&bits, &seconds, sizeof bits);
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian<quint64>(bits, bytes.data());
    return bytes;
}

std::optional<double> pingSeconds(QByteArrayView payload)
{
    if (payload.size() != 8)
        return std::nullopt;
    const quint64 bits = qFromBigEndian<quint64>(payload.data());
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

QByteArray envelope(const QJsonObject &meta, QByteArrayView body)
{
    const QByteArray json = Json::write(meta);
    return be32(quint32(json.size())) + json + body.toByteArray();
}

std::optional<Envelope> openEnvelope(QByteArrayView payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const quint32 metaLength = readBe32(payload.data());
    // The size check above keeps the subtraction from going negative. In a 10-byte payload a meta
    // length of 6 passes with an empty body, and 7 is refused.
    if (metaLength > quint64(payload.size() - 4))
        return std::nullopt;
    const auto meta = Json::parseObject(payload.sliced(4, metaLength).toByteArray());
    if (!meta)
        return std::nullopt;
    return Envelope{*meta, payload.sliced(4 + metaLength).toByteArray()};
}

std::optional<QList<Frame>> Reader::feed(QByteArrayView data)
{
    if (m_start == m_bytes.size()) {
        m_bytes.resize(0); // keeps the capacity
        m_start = 0;
    } else if (m_start > 0 && m_start >= m_bytes.size() - m_start) {
        // With 100 bytes held, this move happens from an offset of 50 on, so it never shifts more
        // bytes than it discards.
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes.append(data);

    QList<Frame> frames;
    // Taken after the append, which may reallocate the buffer.
    const char *bytes = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    while (size - m_start >= headerSize) {
        const quint32 length = readBe32(bytes + m_start + 1);
        // Judged from the header alone, before any wait for the payload. Frames already cut in
        // this call are lost with the absent result.
        if (length > maxPayload)
            return std::nullopt;
        // An unfinished frame stays unconsumed, and the next feed reads its header again.
        if (size - m_start < headerSize + qsizetype(length))
            break;
        // The payload is a deep copy, so later compaction of the buffer cannot disturb it.
        frames.append({quint8(bytes[m_start]), QByteArray(bytes + m_start + headerSize, length)});
        m_start += headerSize + length;
    }
    return frames;
}

std::optional<HttpRequest> parseRequest(const QByteArray &raw)
{
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QString head = QString::fromLatin1(raw.left(end));
    const QString requestLine = head.section(QStringLiteral("\r\n"), 0, 0);
    const QStringList pieces = requestLine.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    return HttpRequest{pieces.at(0), pieces.at(1), raw.mid(end + 4)};
}

QByteArray httpResponse(int code, const QString &type, const QByteArray &body)
{
    const QString reason = code == 200 ? QStringLiteral("OK") : QStringLiteral("Link");
    // The type comes from the phone; a line break in it would forge header lines.
    const bool plain = std::none_of(type.cbegin(), type.cend(), [](QChar c) { return c < u' ' || c == u'\x7f'; });
    const QString contentType = type.isEmpty() || !plain ? QStringLiteral("application/json") : type;
    const QString head = QStringLiteral("HTTP/1.1 ") + QString::number(code) + u' ' + reason
                         + QStringLiteral("\r\nContent-Type: ") + contentType
                         + QStringLiteral("\r\nContent-Length: ") + QString::number(body.size())
                         + QStringLiteral("\r\nConnection: close\r\n\r\n");
    return head.toUtf8() + body;
}

} // namespace SessionLinkWire
