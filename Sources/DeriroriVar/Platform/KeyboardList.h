#pragma once
#include <QString>
#include <QStringList>

// The keyboards the kernel sees, read from its input-device listing.
namespace KeyboardList {
inline const QString procDevices = QStringLiteral("/proc/bus/input/devices");
// The names of the devices that type: a "kbd" handler and key repeat among their events (power
// buttons, lid switches and hotkey pads have no repeat). In listing order, each name once.
[[nodiscard]] QStringList parse(const QString &listing);
// parse() of the file at path; nothing when it cannot be read.
[[nodiscard]] QStringList read(const QString &path = procDevices);
}
