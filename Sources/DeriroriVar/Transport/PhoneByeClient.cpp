#include "Transport/PhoneByeClient.h"

#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/PhoneBye.h"
#include "Support/LiveProof.h"
#include "Transport/ControlExchange.h"

namespace {

void traceAck(const char *path, const char *route)
{
    LiveProof::appendLocked(QStringLiteral("status session bye %1 %2 ack\n").arg(QLatin1String(path), QLatin1String(route)));
}

bool sendHTTP(int fd, const QByteArray &request)
{
    const auto reply = ControlExchange::onSocket(fd, request, PhoneByeClient::replyTimeoutMs);
    return reply && PhoneBye::isAck(*reply);
}

bool overLink(SessionLinkClient *link, const QByteArray &request)
{
    const auto outcome = ControlExchange::viaLink(link, request, PhoneByeClient::linkTimeoutSeconds);
    return outcome.reply && PhoneBye::isAck(*outcome.reply);
}

} // namespace

namespace PhoneByeClient {

void sayByeSync(const PhoneByeRoutes &routes)
{
    const QByteArray longBye = PhoneBye::postSessionByeRequest();
    const QByteArray shortBye = PhoneBye::getByeRequest();
    if (overLink(routes.link, longBye)) {
        traceAck("link", "/session/bye");
        return;
    }
    if (overLink(routes.link, shortBye)) {
        traceAck("link", "/bye");
        return;
    }
    const quint16 port = routes.controlPort ? routes.controlPort : ModeMenuHTTP::port();
    if (routes.usb) {
        if (sendHTTP(ControlExchange::dialUSB(*routes.usb, port), longBye))
            traceAck("usb", "/session/bye");
        else if (sendHTTP(ControlExchange::dialUSB(*routes.usb, port), shortBye))
            traceAck("usb", "/bye");
    }
    // An Android phone is told as well, whatever the USB path gave.
    if (routes.adb.deviceUp && routes.adb.deviceUp()
        && sendHTTP(PhoneDial::loopback(routes.adb.localPort), longBye))
        traceAck("adb", "/session/bye");
}

} // namespace PhoneByeClient
