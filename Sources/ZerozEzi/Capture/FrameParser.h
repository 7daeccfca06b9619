#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts the phone's "HV01" byte stream into JPEG payloads, whatever the chunk sizes.
// After corruption it slides one byte at a time until a magic with an acceptable length;
// a header that passes is trusted, even if a new magic shows up inside its payload.
class FrameParser
{
public:
    // The payloads completed by these bytes, in stream order (often none).
    [[nodiscard]] QList<QByteArray> append(QByteArrayView bytes);
    // The bytes received and not yet consumed: a partial frame, or fewer than 8 bytes.
    [[nodiscard]] QByteArrayView buffer() const;

private:
    // Consumed bytes are skipped by moving m_start; the array is compacted only once
    // the skipped part outweighs the rest, so each byte moves a bounded number of times.
    QByteArray m_bytes;
    qsizetype m_start = 0;
};
