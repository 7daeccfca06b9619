#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <optional>

class SessionLinkClient;
class USBMux;

// One request to the phone's control port and its raw reply, shared by the short
// conversations (mode menu, presence, login, goodbye).
namespace ControlExchange {
// What the session link made of a relayed request.
struct LinkOutcome {
    bool used = false; // the link was up and took the request: do not dial directly
    std::optional<QByteArray> reply; // none: a miss, locally made 504/502 replies included
};
[[nodiscard]] LinkOutcome viaLink(SessionLinkClient *link, const QByteArray &request, double timeoutSeconds);
// True for the link's own "HTTP/1.1 504 Link" / "HTTP/1.1 502 Link": the phone said nothing.
[[nodiscard]] bool isLinkMade(const QByteArray &reply);

// A socket to port on the preferred USB iPhone, or -1; refusals are not announced.
[[nodiscard]] int dialUSB(USBMux &usb, quint16 port);
// Writes the whole request on fd, then reads until a whole response, the peer's end or
// timeoutMs; closes fd on every path. The bytes read (possibly incomplete), or none after
// a failed write, a read error or nothing at all. At most cap bytes are kept.
[[nodiscard]] std::optional<QByteArray> onSocket(int fd, const QByteArray &request, int timeoutMs,
                                                 qsizetype cap = 1024 * 1024);
}
