/*
 * Asks the usbmuxd daemon which phones are attached and opens streams to their ports. sight() only
 * needs the device list, while dial() looks the serial up in that list and then has openStream()
 * send a Connect on a second socket, which becomes the stream to the phone once the daemon answers
 * 0. canConnect() and httpGet() build on dial() and differ in whether they send anything over that
 * stream. Serials are matched without regard to case, and a blank one matches nothing.
 */
#include "Mux/USBMuxList.h"

#include "PhoneLink/MuxMessage.h"
#include "PhoneLink/MuxPlist.h"
#include "Support/SocketIO.h"
#include "Support/Text.h"

#include <poll.h>

namespace {

const QString clientVersion = QStringLiteral("duzava-launcher");
const QString progName = QStringLiteral("DuzavaLauncher");

QVariantMap request(const QString &type)
{
    return {{QStringLiteral("MessageType"), type},
            {QStringLiteral("ClientVersionString"), clientVersion},
            {QStringLiteral("ProgName"), progName}};
}

std::optional<QString> text(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    // A value of another type counts as absent, which lets the callers' value_or() chains move on
    // to their next source.
    return v.typeId() == QMetaType::QString ? std::optional(v.toString()) : std::nullopt;
}

// The first bytes the peer sends within limitMs, at most max of them; empty when none came.
QByteArray readOnce(int fd, qsizetype max, int limitMs)
{
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    do {
        // A signal can interrupt the wait; poll() then starts again with the full limitMs, so the
        // total may run longer than the limit.
        n = ::poll(&p, 1, limitMs);
    } while (n < 0 && errno == EINTR);
    // Covers both a timeout (0) and a poll error (-1).
    if (n <= 0)
        return {};
    return SocketIO::readSome(fd, max).bytes;
}

} // namespace

QList<MuxDeviceRow> USBMuxList::rows(const QVariantMap &reply)
{
    const QVariant list = reply.value(QStringLiteral("DeviceList"));
    if (list.typeId() != QMetaType::QVariantList)
        return {};
    const QString idKey = QStringLiteral("DeviceID");
    const QString serialKey = QStringLiteral("SerialNumber");
    QList<MuxDeviceRow> out;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QVariant p = entry.value(QStringLiteral("Properties"));
        const QVariantMap properties = p.typeId() == QMetaType::QVariantMap ? p.toMap() : QVariantMap();
        MuxDeviceRow row;
        // The id is taken from the entry itself first and from its properties second, while the
        // serial below is looked up the other way round. A row with neither is still kept, with id
        // 0.
        row.deviceID = MuxPlist::integer(entry.value(idKey))
                           .value_or(MuxPlist::integer(properties.value(idKey)).value_or(0));
        row.serial = text(properties, serialKey).value_or(text(entry, serialKey).value_or(QString()));
        row.connectionType = text(properties, QStringLiteral("ConnectionType")).value_or(QString());
        out.append(row);
    }
    return out;
}

QList<MuxDeviceRow> USBMuxList::listDevices() const
{
    int fd = SocketIO::connectUnix(socketPath);
    if (fd < 0)
        return {};
    const auto reply = MuxMessage::roundTrip(fd, request(QStringLiteral("ListDevices")), daemonTimeoutMs);
    SocketIO::closeFd(fd);
    return reply ? rows(*reply) : QList<MuxDeviceRow>();
}

DeviceSight USBMuxList::sight(const QString &configuredUDID) const
{
    const QList<MuxDeviceRow> devices = listDevices();
    const QString wanted = Text::trimmed(configuredUDID);
    if (wanted.isEmpty())
        return DeviceSight::missing();
    for (const MuxDeviceRow &row : devices) {
        // The first matching row decides, so a phone listed twice is reported with the connection
        // type the daemon names first. The serial returned is the daemon's spelling, not the
        // configured one.
        if (row.serial.compare(wanted, Qt::CaseInsensitive) == 0)
            return DeviceSight::present(row.serial, row.connectionType.isEmpty() ? QStringLiteral("USB") : row.connectionType);
    }
    return DeviceSight::missing();
}

int USBMuxList::dial(const QString &serial, quint16 port) const
{
    const QString wanted = Text::trimmed(serial);
    if (wanted.isEmpty())
        return -1;
    std::optional<MuxDeviceRow> device;
    // The list is fetched anew for each dial, so the device id is the daemon's current one and not
    // one remembered from an earlier connection.
    for (const MuxDeviceRow &row : listDevices()) {
        if (row.serial.compare(wanted, Qt::CaseInsensitive) == 0) {
            device = row;
            break;
        }
    }
    if (!device)
        return -1;
    std::optional<qint64> number;
    return openStream(device->deviceID, port, number);
}

int USBMuxList::openStream(qint64 deviceID, quint16 port, std::optional<qint64> &number) const
{
    int fd = SocketIO::connectUnix(socketPath);
    if (fd < 0)
        return -1;
    QVariantMap connect = request(QStringLiteral("Connect"));
    connect.insert(QStringLiteral("DeviceID"), deviceID);
    // The protocol wants the port in network byte order inside an ordinary integer: port 8080
    // (0x1F90) goes out as 0x901F, which is 36895.
    connect.insert(QStringLiteral("PortNumber"), qint64(MuxMessage::swapped(port)));
    const auto reply = MuxMessage::roundTrip(fd, connect, daemonTimeoutMs);
    number = reply ? MuxMessage::number(*reply) : std::nullopt;
    // An empty optional also differs from 0, so a missing reply closes the socket just as a
    // refusal does.
    if (number != 0)
        SocketIO::closeFd(fd);
    return fd;
}

std::optional<qint64> USBMuxList::connectNumber(qint64 deviceID, quint16 port) const
{
    // Stays empty when the daemon's socket cannot be opened, so that case reads the same as no
    // reply.
    std::optional<qint64> number;
    int fd = openStream(deviceID, port, number);
    SocketIO::closeFd(fd);
    return number;
}

bool USBMuxList::canConnect(const QString &serial, quint16 port) const
{
    int fd = dial(serial, port);
    const bool open = fd >= 0;
    SocketIO::closeFd(fd);
    return open;
}

bool USBMuxList::httpGet(const QString &serial, quint16 port, const QString &path) const
{
    // The path goes into the request line as it is: nothing that could end the line or the word.
    for (const QChar c : path) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // The path was checked before dialling, so a refused one costs no daemon connection.
    int fd = dial(serial, port);
    if (fd < 0)
        return false;
    const QByteArray get = "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: phone\r\nConnection: close\r\n\r\n";
    bool answered = false;
    // Sending and waiting for the answer each get replyLimitMs. The status line comes first in the
    // answer, so 256 bytes are ample for the code.
    if (SocketIO::writeAll(fd, get, replyLimitMs))
        answered = isSuccess(readOnce(fd, 256, replyLimitMs));
    SocketIO::closeFd(fd);
    return answered;
}

bool USBMuxList::isSuccess(const QByteArray &head)
{
    // Only the status line's code counts: a 404 whose headers mention " 200" is no success.
    if (!head.startsWith("HTTP/1."))
        return false;
    const qsizetype space = head.indexOf(' ');
    if (space < 0)
        return false;
    const QByteArray rest = head.mid(space + 1);
    if (!rest.startsWith("200"))
        return false;
    // The size test must come first, as at(3) needs a fourth byte. The code has to end here:
    // "HTTP/1.1 200 OK" leaves "200 OK" with a space at index 3 and passes, while "2000" has '0'
    // there and fails.
    return rest.size() == 3 || rest.at(3) == ' ' || rest.at(3) == '\r' || rest.at(3) == '\n';
}
