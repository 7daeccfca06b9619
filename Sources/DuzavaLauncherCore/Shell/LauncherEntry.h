#pragma once
#include "Desk/DeskOpen.h"
#include "Mux/USBMuxList.h"

#include <QString>
#include <QTextStream>

// The launcher program: "--write-factory-config" and "--once" answer and exit; otherwise it
// runs as the tray agent, once per user.
namespace LauncherEntry {
// The daemon's socket; DUZAVA_USBMUXD_SOCKET moves it (tests run a daemon of their own).
[[nodiscard]] USBMuxList muxFromEnvironment();
// <Rodaza>/locks/launcher.lock
[[nodiscard]] QString instanceLockPath();
// One decision, printed as two lines; opens the desk with "--auto" when that is the decision.
void runOnce(QTextStream &out, const USBMuxList &mux, const DeskOpen &desk);
// The whole program; the exit status.
int run(int argc, char *argv[]);
}
