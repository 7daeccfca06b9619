#pragma once
#include <QtGlobal>

#include <functional>

class USBMux;

// A phone port as adb forwards it to the desk while an Android phone is served.
struct AdbForward {
    std::function<bool()> deviceUp; // empty: no Android phone is ever served
    quint16 localPort = 0;          // on 127.0.0.1
};

// How every phone client reaches a phone port: the preferred USB iPhone through usbmuxd,
// else the adb forward while an Android phone is served.
namespace PhoneDial {
// Each step of the local connection, and later sends and receives, give up after this.
inline constexpr int loopbackTimeoutMs = 800;
// A TCP connection to 127.0.0.1:port, or -1.
[[nodiscard]] int loopback(quint16 port, int timeoutMs = loopbackTimeoutMs);
// A socket carrying phonePort's stream, or -1; refusals are not announced.
[[nodiscard]] int open(USBMux &usb, quint16 phonePort, const AdbForward &adb);
}
