#pragma once
#include <QString>

class ScreenSource;

// Whether a screen shows another's picture in hardware, and the boot's line about the screens.
namespace DisplayMirror {
// False when the displays cannot be listed.
[[nodiscard]] bool isHardwareMirrored(ScreenSource &source);
// "status display hardware mirror=0 screens=2 distinct=2 names=LEFT|RIGHT\n"
[[nodiscard]] QString bootLine(ScreenSource &source);
void log(ScreenSource &source);
}
