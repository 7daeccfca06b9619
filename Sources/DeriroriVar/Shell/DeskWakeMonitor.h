#pragma once
#include <QString>

// Notices that the computer woke from sleep (the login manager's word, or a gap in its own 2 s
// clock) and reconnects the phone link over the cable. Main thread.
namespace DeskWakeMonitor {
// Starts listening; does nothing the second time.
void install();
// Traces the wake and reconnects.
void kick(const QString &reason);
}
