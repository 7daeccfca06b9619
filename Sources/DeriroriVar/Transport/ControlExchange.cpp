/*
 * Sends one request to the phone and returns the raw reply, by one of two ways. viaLink uses the
 * standing session link and reports whether it took the request. When it did not, dialUSB can open
 * a fresh socket, which onSocket uses for a single exchange and then closes.
 */
#include "Transport/ControlExchange.h"

#include "PhoneLink/DeskPresence.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/SocketIO.h"
#include "Transport/USBMux.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace ControlExchange {

bool isLinkMade(const QByteArray &reply)
{
    // The link relays the phone's own statuses with the same reason phrase; its own replies
    // also carry its own error texts.
    return (reply.startsWith("HTTP/1.1 504 Link\r\n") && reply.endsWith("\"link timeout\"}"))
           || (reply.startsWith("HTTP/1.1 502 Link\r\n") && reply.endsWith("\"link dropped\"}"));
}

LinkOutcome viaLink(SessionLinkClient *link, const QByteArray &request, double timeoutSeconds)
{
    // A null link is treated like one that is down: used stays false, so the caller may dial.
    if (!link || !link->isUp())
        return {};
    const std::optional<QByteArray> reply = link->exchange(request, timeoutSeconds);
    if (!reply)
        return {}; // not sent: the link went down meanwhile
    // The request may already have reached the phone, so used is true and it isn't sent a second
    // time by dialling.
    if (isLinkMade(*reply))
        return {true, std::nullopt};
    return {true, *reply};
}

int dialUSB(USBMux &usb, quint16 port)
{
    const auto device = usb.preferredUSB(usb.listMuxDevices());
    if (!device)
        return -1;
    const USBMux::Dial dial = usb.connect(device->id, port, false);
    return dial.kind == USBMux::Dial::Kind::Open ? dial.fd : -1;
}

std::optional<QByteArray> onSocket(int fd, const QByteArray &request, int timeoutMs, qsizetype cap)
{
    if (fd < 0)
        return std::nullopt;
    using SteadyClock = std::chrono::steady_clock;
    // Taken before the write: of 800 ms, a write lasting 300 ms leaves 500 ms for the reply.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    if (!SocketIO::writeAll(fd, request, timeoutMs)) {
        SocketIO::closeFd(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    while (!DeskPresence::httpResponseComplete(bytes)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            break;
        const int end = SocketIO::endedFd();
        pollfd p[2] = {{fd, POLLIN, 0}, {end, POLLIN, 0}};
        // Without a second descriptor only the first entry is polled, and p[1].revents keeps its
        // initial 0.
        const int ready = ::poll(p, end >= 0 ? 2 : 1, int(std::max<qint64>(left, 1)));
        // An interrupted wait starts over with the time left recomputed, so signals can't stretch
        // the deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        // Leaves the loop rather than failing, so bytes already read are still returned.
        if (ready <= 0 || p[1].revents != 0)
            break;
        const SocketIO::Chunk chunk = SocketIO::readSome(fd, 8192);
        if (chunk.failed) {
            SocketIO::closeFd(fd);
            return std::nullopt;
        }
        if (chunk.ended)
            break;
        bytes += chunk.bytes;
        // A reply one byte over the cap fails whole; it isn't returned truncated.
        if (bytes.size() > cap) {
            SocketIO::closeFd(fd);
            return std::nullopt;
        }
    }
    SocketIO::closeFd(fd);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace ControlExchange
