/*
 * A plain OR of four signs: only when all are false is the result false.
 */
#include "Guides/CablePicture.h"

namespace CablePicture {

bool stayOnCable(bool usbVideoUp, bool iphoneOnUSB, bool androidOnUSB, bool beaconSaysUSB)
{
    return usbVideoUp || iphoneOnUSB || androidOnUSB || beaconSaysUSB;
}

} // namespace CablePicture
