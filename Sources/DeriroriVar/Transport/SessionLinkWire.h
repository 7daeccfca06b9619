#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The session link's byte format, spoken by both ends: frames of a type byte, a big-endian
// 32-bit payload length and the payload, back to back. Requests and answers carry an
// envelope (big-endian meta length, JSON meta, raw body); hello and note carry one JSON
// object; ping and pong 8 bytes. Also the bridge between raw HTTP/1.1 and link requests.
namespace SessionLinkWire {
enum Type : quint8 { Hello = 1, Ping = 2, Pong = 3, Request = 4, Answer = 5, Note = 6 };
// A declared length above this ends the link; exactly this much is accepted.
inline constexpr quint32 maxPayload = 16 * 1024 * 1024;

struct Frame {
    quint8 type = 0;
    QByteArray payload;
    bool operator==(const Frame &) const = default;
};

// 0x01020304 -> 01 02 03 04.
[[nodiscard]] QByteArray be32(quint32 value);
[[nodiscard]] QByteArray frame(quint8 type, QByteArrayView payload);
// Every byte of data within timeoutMs, without SIGPIPE. False when the peer is gone or stuck;
// part of the frame may then be on the wire, so the link must be given up.
[[nodiscard]] bool write(int fd, QByteArrayView data, int timeoutMs);

// The 8 bytes of a ping: seconds as an IEEE-754 double, big-endian bit pattern.
[[nodiscard]] QByteArray pingPayload(double seconds);
// Absent unless exactly 8 bytes.
[[nodiscard]] std::optional<double> pingSeconds(QByteArrayView payload);

// A request or answer payload: meta length, compact JSON meta, body.
[[nodiscard]] QByteArray envelope(const QJsonObject &meta, QByteArrayView body);
struct Envelope {
    QJsonObject meta;
    QByteArray body;
    bool operator==(const Envelope &) const = default;
};
// Absent when shorter than 4 bytes, the meta length overruns or the meta is no JSON object.
[[nodiscard]] std::optional<Envelope> openEnvelope(QByteArrayView payload);

// Collects a connection's bytes and cuts whole frames, whatever the read sizes.
class Reader
{
public:
    // Frames completed by data, oldest first (often none); absent when a frame declares more
    // than maxPayload, after which the stream is broken and the reader is thrown away.
    [[nodiscard]] std::optional<QList<Frame>> feed(QByteArrayView data);
    [[nodiscard]] qsizetype buffered() const { return m_bytes.size() - m_start; }

private:
    // Consumed bytes are skipped by an offset and compacted only once they outweigh the
    // rest, so a 16 MiB frame read in 64 KiB pieces is not moved once per piece.
    QByteArray m_bytes;
    qsizetype m_start = 0;
};

// A raw HTTP/1.1 request as the control-port clients build it.
struct HttpRequest {
    QString method;
    QString path; // the target as written, query included
    QByteArray body;
    bool operator==(const HttpRequest &) const = default;
};
// Method, target and the bytes after the blank line; absent without a blank line or without
// both a method and a target. Headers, Content-Length included, are not read.
[[nodiscard]] std::optional<HttpRequest> parseRequest(const QByteArray &raw);
// "HTTP/1.1 200 OK" or "HTTP/1.1 <code> Link", the content type (empty or holding control
// characters: application/json),
// Content-Length, "Connection: close", then the body.
[[nodiscard]] QByteArray httpResponse(int code, const QString &type, const QByteArray &body);
}
