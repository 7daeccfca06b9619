/*
 * Says goodbye to the phone over up to three routes that share one time budget. sayByeSync turns
 * its limit into deadlines, and the sending and dialling helpers ask within() how much is left
 * before they wait, so time used by an earlier route shortens the later ones. An acknowledged link
 * try returns at once; the USB and adb routes run one after the other, and a failure there just
 * moves on.
 */
#include "Transport/PhoneByeClient.h"

#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/PhoneBye.h"
#include "Support/LiveProof.h"
#include "Support/SocketIO.h"
#include "Transport/ControlExchange.h"
#include "Transport/USBMux.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

void traceAck(const char *path, const char *route)
{
    LiveProof::appendLocked(QStringLiteral("status session bye %1 %2 ack\n").arg(QLatin1String(path), QLatin1String(route)));
}

// Milliseconds of the goodbye left, at most cap.
int within(const QDeadlineTimer &deadline, int cap)
{
    // Callers take 0, a deadline already passed, as a reason not to start. With 200 ms left and a
    // cap of 500 this gives 200; with 800 left it gives 500.
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, cap));
}

bool sendHTTP(int fd, const QByteArray &request, const QDeadlineTimer &deadline)
{
    const int left = within(deadline, PhoneByeClient::replyTimeoutMs);
    // The caller has already dialled, so when time has run out the socket is closed here; no
    // exchange follows.
    if (left <= 0) {
        SocketIO::closeFd(fd);
        return false;
    }
    const auto reply = ControlExchange::onSocket(fd, request, left);
    return reply && PhoneBye::isAck(*reply);
}

bool overLink(SessionLinkClient *link, const QByteArray &request, const QDeadlineTimer &deadline)
{
    const int left = within(deadline, int(PhoneByeClient::linkTimeoutSeconds * 1000));
    if (left <= 0)
        return false;
    const auto outcome = ControlExchange::viaLink(link, request, left / 1000.0);
    return outcome.reply && PhoneBye::isAck(*outcome.reply);
}

// A socket to the USB iPhone's port through a client of the same daemon whose every exchange
// ends with the goodbye's time; -1 when there is no time left.
int dialUSB(const USBMux &usb, quint16 port, const QDeadlineTimer &deadline)
{
    USBMux::Config config = usb.config();
    config.handshakeTimeoutMs = within(deadline, config.handshakeTimeoutMs);
    if (config.handshakeTimeoutMs <= 0)
        return -1;
    USBMux bounded(std::move(config));
    return ControlExchange::dialUSB(bounded, port);
}

} // namespace

namespace PhoneByeClient {

void sayByeSync(const PhoneByeRoutes &routes, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    // With the default 900 ms the link tries end by 500, leaving about 400 for the cable paths; a
    // limit of 300 makes both deadlines 300.
    const QDeadlineTimer linkDeadline(std::min(limitMs, linkShareMs));
    const QByteArray longBye = PhoneBye::postSessionByeRequest();
    const QByteArray shortBye = PhoneBye::getByeRequest();
    if (overLink(routes.link, longBye, linkDeadline)) {
        traceAck("link", "/session/bye");
        return;
    }
    if (overLink(routes.link, shortBye, linkDeadline)) {
        traceAck("link", "/bye");
        return;
    }
    const quint16 port = routes.controlPort ? routes.controlPort : ModeMenuHTTP::port();
    if (routes.usb) {
        // Each try dials its own connection, and the short request goes out only when the long one
        // got no acknowledgement.
        if (sendHTTP(dialUSB(*routes.usb, port, deadline), longBye, deadline))
            traceAck("usb", "/session/bye");
        else if (sendHTTP(dialUSB(*routes.usb, port, deadline), shortBye, deadline))
            traceAck("usb", "/bye");
    }
    // An Android phone is told as well, whatever the USB path gave.
    if (routes.adb.deviceUp && routes.adb.deviceUp() && !deadline.hasExpired()
        && sendHTTP(PhoneDial::loopback(routes.adb.localPort), longBye, deadline))
        traceAck("adb", "/session/bye");
}

} // namespace PhoneByeClient
