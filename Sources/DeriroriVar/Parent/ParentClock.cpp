/*
 * Compares two moments of one unchanged flow to find what the passing second altered, and changes
 * nothing itself.
 */
#include "Parent/ParentClock.h"

#include "Mentor/ParentGate.h"

namespace ParentClock {

Tick decide(const ParentFlow &flow, const QDateTime &previous, const QDateTime &now, const Listener &listener,
            const QString &shownLink, const std::function<QStringList()> &hosts)
{
    Tick tick;
    const bool waitsForPairing = flow.phase == ParentFlow::Phase::Lan && !flow.bound() && listener.up
        && listener.port > 1023;
    if (waitsForPairing) {
        // A missing hosts function counts as an empty list.
        const QString host = ParentGate::preferredLAN(hosts ? hosts() : QStringList());
        // Compares whole links, so a changed port or token also asks for a relink, not just a
        // changed address.
        tick.relink = ParentGate::pairingURL(host, listener.port, flow.token) != shownLink;
    }
    tick.grantChanged = flow.grantAllowsAuto(previous) != flow.grantAllowsAuto(now)
        || flow.grantPickerLabel(previous) != flow.grantPickerLabel(now);
    return tick;
}

}
