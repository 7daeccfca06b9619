#pragma once
#include <QString>

// The launcher's one log, "launcher.log" under LauncherConfig::logURL(): "<UTC ISO time> <text>\n"
// per line, appended from any thread without interleaving; never rotated. A line that cannot
// be written goes to standard error.
namespace LauncherLog {
void line(const QString &text);
}
