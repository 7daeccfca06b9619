#include "Shell/DeskWakeMonitor.h"

namespace DeskWakeMonitor {

void install() {}

void kick(const QString &) {}

}
