/*
 * Lists ports worth trying, walking upward past the reserved ones.
 */
#include "PageListen.h"

#include "Support/DeskVersion.h"

namespace PageListen {

const QSet<quint16> &reserved()
{
    // 47212 stays reserved although no named port uses it.
    static const QSet<quint16> ports{DeskVersion::videoPort, DeskVersion::controlPort, 47212, DeskVersion::parentPort};
    return ports;
}

QList<quint16> candidates(quint16 start, int count)
{
    QList<quint16> out;
    if (count <= 0)
        return out;
    // The budget exceeds count plus the reserved ports, so skipping those never shortens the list;
    // just the end of the port range does.
    const qint64 budget = qint64(count) + 4 + reserved().size();
    qint64 examined = 0;
    // Wider than a port on purpose: a quint16 would wrap from 65535 to 0 and keep meeting the
    // condition.
    for (quint32 port = start; port <= 65535; ++port) {
        ++examined;
        if (!reserved().contains(quint16(port)))
            out.append(quint16(port));
        if (out.size() >= count || examined >= budget)
            break;
    }
    return out;
}

} // namespace PageListen
