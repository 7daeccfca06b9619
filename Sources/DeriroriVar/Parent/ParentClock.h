#pragma once
#include "Mentor/ParentFlow.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// What one tick of the parent clock finds. Only time moves between two ticks, so a grant that
// ran out and, while the gate waits for a parent to pair, a new local address are all it can
// find; everything else is published by the action that changed it.
namespace ParentClock {
struct Tick {
    bool relink = false;       // the shown pairing link no longer names this desk's address
    bool grantChanged = false; // auto state or picker label differ between the two moments
    bool operator==(const Tick &) const = default;
};

struct Listener {
    bool up = false;
    quint16 port = 0;
};

// hosts is asked only while the link can change (phase lan, nobody bound, listener up on a
// port above 1023), so an idle tick touches no network interface.
[[nodiscard]] Tick decide(const ParentFlow &flow, const QDateTime &previous, const QDateTime &now,
                          const Listener &listener, const QString &shownLink,
                          const std::function<QStringList()> &hosts);
}
