#pragma once
#include <QString>

// Tells the main desk window apart from the other windows by its title (or window-menu item);
// "关于" windows are never the desk. Callers pass DeskVersion::marketing().
namespace DeskWindowPick {
[[nodiscard]] bool isMainMenuItem(const QString &title, const QString &marketing);
}
