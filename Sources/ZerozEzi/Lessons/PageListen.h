#pragma once
#include <QList>
#include <QSet>

// Ports the loopback lesson-page server tries, kept clear of the desk's fixed ports.
namespace PageListen {
// 47210, 47211, 47212 and 39216: never taken by the lesson-page server.
[[nodiscard]] const QSet<quint16> &reserved();
// Ports to try upward from start, skipping reserved ones; stops at count ports, after 65535,
// or after count + 8 ports examined. (47209, 3) -> 47209, 47213, 47214.
[[nodiscard]] QList<quint16> candidates(quint16 start, int count);
}
