#pragma once

// The picture stays on the cable while any sign of one remains: USB video up, a phone on USB,
// or the phone's beacon saying its cable is in.
namespace CablePicture {
[[nodiscard]] bool stayOnCable(bool usbVideoUp, bool iphoneOnUSB, bool androidOnUSB, bool beaconSaysUSB);
}
