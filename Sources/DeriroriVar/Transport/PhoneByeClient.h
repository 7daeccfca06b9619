#pragma once
#include "Transport/PhoneDial.h"

class SessionLinkClient;
class USBMux;

// Where the goodbye can reach the phone. The control port defaults to the configured one.
struct PhoneByeRoutes {
    SessionLinkClient *link = nullptr;
    USBMux *usb = nullptr;
    AdbForward adb{{}, 38284};
    quint16 controlPort = 0; // 0: the configured control port
};

// Tells the phone app that the desk quits, so it leaves desk mode at once: over the session
// link (long, then short goodbye; an acknowledgement there ends it), then to the USB iPhone's
// control port (long, then short), then through the adb forward (long only). Only
// acknowledgements are traced; when nothing acknowledges the desk quits all the same.
namespace PhoneByeClient {
inline constexpr double linkTimeoutSeconds = 0.5;
inline constexpr int replyTimeoutMs = 500;
// The whole goodbye, every path together: a silent phone or usbmuxd never holds the quit longer.
inline constexpr int overallLimitMs = 900;
// Of that, the session link's two tries together, so a link that times out leaves the cable
// paths their time.
inline constexpr int linkShareMs = 500;
// Blocks for at most limitMs; what is left of it when a path starts bounds that path's waits.
void sayByeSync(const PhoneByeRoutes &routes, int limitMs = overallLimitMs);
}
