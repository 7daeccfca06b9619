#pragma once
#include <QString>
#include <QtGlobal>

// The launcher's one log, "launcher.log" under LauncherConfig::logURL(): "<UTC ISO time> <text>\n"
// per line, appended from any thread without interleaving. It keeps its newest lines within
// cap bytes, the oldest going whole, so an agent that runs for years does not fill the disk.
// A line that cannot be written goes to standard error.
namespace LauncherLog {
constexpr qint64 cap = 1024 * 1024;
void line(const QString &text);
}
