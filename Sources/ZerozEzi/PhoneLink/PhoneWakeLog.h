#pragma once
#include "PhoneLink/PhoneWake.h"

#include <QDateTime>
#include <QString>

// One line per launch attempt, appended to a log that is never truncated.
namespace PhoneWakeLog {
// "$XDG_STATE_HOME/voze/wake.log" (default ~/.local/state/voze/wake.log).
[[nodiscard]] QString fileURL();
// "<ISO time> | <kind> | <device> | <bundle> | <reason> | <detail>", detail clipped to 300.
[[nodiscard]] QString line(const QDateTime &at, const QString &device, PhoneWake::Kind kind, const QString &reason,
                           const QString &detail, const QString &bundle);
// Line breaks to blanks, white space runs collapsed, cut to limit characters.
[[nodiscard]] QString clip(const QString &text, int limit);
[[nodiscard]] bool append(const QString &line, const QString &path);
}
