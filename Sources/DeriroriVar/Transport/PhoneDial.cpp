/*
 * Opens TCP streams to a phone port, giving back a plain descriptor that the caller then owns, or
 * -1. open() tries the preferred USB iPhone first and falls through to the adb forward both when
 * no such phone is listed and when its port did not open.
 */
#include "Transport/PhoneDial.h"

#include "Transport/USBMux.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PhoneDial {

int loopback(quint16 port, int timeoutMs)
{
    // SOCK_CLOEXEC keeps the socket from leaking into programs the desk starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The send time-out also bounds connect(), should a forward's backlog be full.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int open(USBMux &usb, quint16 phonePort, const AdbForward &adb)
{
    if (const auto device = usb.preferredUSB(usb.listMuxDevices())) {
        const USBMux::Dial dial = usb.connect(device->id, phonePort, false);
        if (dial.kind == USBMux::Dial::Kind::Open)
            return dial.fd;
    }
    // Calling an empty std::function throws, so deviceUp is tested before it is asked.
    if (!adb.deviceUp || !adb.deviceUp())
        return -1;
    return loopback(adb.localPort);
}

} // namespace PhoneDial
