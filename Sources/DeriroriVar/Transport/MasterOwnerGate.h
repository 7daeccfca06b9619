#pragma once
#include "Transport/MasterOwner.h"

#include <QString>

// Which reasons may change who owns the phone-board arrangement.
namespace MasterOwnerGate {
// Reasons the desk raises by itself rather than the user: they never change the owner.
// Any letter case, anywhere in the text: "x_DRAIN_MODE_y" -> true, "mode_menu_commit" -> false.
[[nodiscard]] bool isAutomaticReason(const QString &reason);
}
