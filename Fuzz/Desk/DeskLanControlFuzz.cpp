#include "DeskControlLines.h"

// The stream desk's control lines from the local network: anyone there, or the cable phone
// once paired; the first byte's low bit says which.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    controlLinesFrom(data, size, (data[0] & 1) ? ControlPeer::PairedWifi : ControlPeer::Wifi);
    return 0;
}
