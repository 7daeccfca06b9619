#pragma once
#include "PhoneLink/PhoneWake.h"

#include <QDateTime>
#include <QString>

// One line per launch attempt, appended to a log that keeps its newest lines.
namespace PhoneWakeLog {
// The log's size at most; older lines go whole to make room.
inline constexpr qint64 capBytes = 1024 * 1024;
// "$XDG_STATE_HOME/voze/wake.log" (default ~/.local/state/voze/wake.log).
[[nodiscard]] QString fileURL();
// "<ISO time> | <kind> | <device> | <bundle> | <reason> | <detail>", detail clipped to 300.
[[nodiscard]] QString line(const QDateTime &at, const QString &device, PhoneWake::Kind kind, const QString &reason,
                           const QString &detail, const QString &bundle);
// Line breaks to blanks, white space runs collapsed, cut to limit characters.
[[nodiscard]] QString clip(const QString &text, int limit);
// Appends the line, dropping the oldest lines when the log would pass capBytes.
[[nodiscard]] bool append(const QString &line, const QString &path);
}
