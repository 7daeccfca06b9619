/*
 * Gathers chunks in one buffer and keeps two marks, where the unfinished line starts and how much
 * of it has been searched.
 */
#include "Transport/ControlLines.h"

#include <cstring>

ControlLines::Taken ControlLines::append(QByteArrayView bytes)
{
    // Compact only when the consumed part outweighs the rest, so each byte moves a bounded
    // number of times.
    if (m_start > 0 && m_start >= m_bytes.size() - m_start) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes.append(bytes);

    Taken taken;
    const char *data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    // After "ab\ncd" the marks are 3 and 2; the next call drops those 3 bytes and searches from
    // offset 2, past "cd".
    qsizetype from = m_start + m_scanned;
    while (from < size) {
        const void *feed = std::memchr(data + from, '\n', size_t(size - from));
        if (!feed)
            break;
        const qsizetype end = static_cast<const char *>(feed) - data;
        taken.lines.append(QByteArray(data + m_start, end - m_start));
        m_start = end + 1;
        from = m_start;
    }
    m_scanned = size - m_start;
    // Only the unfinished rest is measured; lines completed in this call are still returned.
    if (m_scanned > m_cap) {
        clear();
        taken.overflow = true;
    }
    return taken;
}

void ControlLines::clear()
{
    m_bytes.clear();
    m_start = 0;
    m_scanned = 0;
}
