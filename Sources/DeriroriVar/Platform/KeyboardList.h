#pragma once
#include <QString>
#include <QStringList>

// The keyboards the kernel sees, read from its input-device listing.
namespace KeyboardList {
inline const QString procDevices = QStringLiteral("/proc/bus/input/devices");
// Where the desk reads the listing; tests point it at a file of their own.
inline QString devicesPath = procDevices;
// The names of the devices that type: a "kbd" handler and key repeat among their events (power
// buttons, lid switches and hotkey pads have no repeat). In listing order, each name once.
[[nodiscard]] QStringList parse(const QString &listing);
// parse() of the file at path; nothing when it cannot be read.
[[nodiscard]] QStringList read(const QString &path = devicesPath);

// What the listing tells of a keyboard. A computer that lists no input device at all (a virtual
// or remote screen, a container) tells nothing: keys may come all the same.
enum class Presence { Unknown, Absent, Listed };
[[nodiscard]] Presence presence(const QString &listing);
[[nodiscard]] Presence readPresence(const QString &path = devicesPath);
}
