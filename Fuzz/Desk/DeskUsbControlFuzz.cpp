#include "DeskControlLines.h"

// The USB phone's control lines (usbmuxd or an adb forward): a trusted peer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    controlLinesFrom(data, size, ControlPeer::Cable);
    return 0;
}
