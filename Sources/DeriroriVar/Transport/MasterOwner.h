/*
 * Names the possible owners of the session and gives each a lower-case word; a value outside the
 * enum reads as "none" too.
 */
#pragma once
#include <QString>

// Who owns the phone-board session.
enum class MasterOwner { None, Computer, Phone };

namespace MasterOwners {
[[nodiscard]] inline QString toString(MasterOwner owner) // "none", "computer", "phone"
{
    switch (owner) {
    case MasterOwner::Computer:
        return QStringLiteral("computer");
    case MasterOwner::Phone:
        return QStringLiteral("phone");
    case MasterOwner::None:
        break;
    }
    return QStringLiteral("none");
}
}
