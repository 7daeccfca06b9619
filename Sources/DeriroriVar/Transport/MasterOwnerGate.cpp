/*
 * Looks for a fixed set of words inside a reason by plain substring search, stopping at the first
 * hit.
 */
#include "Transport/MasterOwnerGate.h"

#include <QStringList>

namespace MasterOwnerGate {

bool isAutomaticReason(const QString &reason)
{
    static const QStringList automatic = {
        QStringLiteral("phone_mode_report"), QStringLiteral("soft_virtual"),   QStringLiteral("external_detect"),
        QStringLiteral("auto_hijack"),       QStringLiteral("drain_snapshot"), QStringLiteral("drain_mode"),
    };
    // Only the reason is lowered, so the listed words must be lower case themselves.
    const QString lower = reason.toLower();
    for (const QString &word : automatic) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

}
