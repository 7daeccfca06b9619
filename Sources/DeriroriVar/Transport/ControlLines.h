#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts the control channel's bytes into lines ended by a line feed, whatever the chunk
// sizes; a carriage return before the line feed stays part of the line. Each byte is
// searched once, so a still of several megabytes arriving in small reads costs no more than
// one pass. An unfinished line longer than the cap means a peer to drop.
class ControlLines
{
public:
    explicit ControlLines(qsizetype cap) : m_cap(cap) {}

    struct Taken {
        QList<QByteArray> lines; // without their line feeds, in order
        bool overflow = false;   // the unfinished line passed the cap; it was thrown away
    };
    [[nodiscard]] Taken append(QByteArrayView bytes);
    void clear();
    // Bytes of the unfinished line.
    [[nodiscard]] qsizetype pending() const { return m_bytes.size() - m_start; }

private:
    qsizetype m_cap;
    QByteArray m_bytes;
    qsizetype m_start = 0;   // first byte of the unfinished line
    qsizetype m_scanned = 0; // bytes from m_start already known to hold no line feed
};
