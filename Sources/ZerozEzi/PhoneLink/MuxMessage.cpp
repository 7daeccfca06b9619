/*
 * Builds usbmuxd requests, sends one and reads its reply, and picks phones out of the device list.
 * Requests start as variant maps from listDevices() or connect(); roundTrip() frames one, writes
 * it, reads the header, then reads the body length announced there and parses the body. devices()
 * and number() take their values from the returned map, and preferredUSB() and usbSerials() filter
 * the list from devices(). No state is kept between calls, and closing the socket is left to the
 * caller.
 */
#include "PhoneLink/MuxMessage.h"

#include "PhoneLink/MuxPlist.h"
#include "Support/SocketIO.h"

#include <QtEndian>

namespace MuxMessage {

namespace {

constexpr quint32 version = 1;
constexpr quint32 plistMessage = 8;
constexpr quint32 tag = 1;
const QString clientName = QStringLiteral("zizivizo");

QVariantMap request(const QString &type)
{
    return {{QStringLiteral("MessageType"), type},
            {QStringLiteral("ClientVersionString"), clientName},
            {QStringLiteral("ProgName"), clientName}};
}

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

std::optional<QByteArray> frame(const QVariantMap &body)
{
    const auto xml = MuxPlist::toXml(body);
    // Subtracting headerSize keeps the whole message within maxLength, so the total also fits the
    // 32-bit length field.
    if (!xml || xml->size() > qsizetype(maxLength) - headerSize)
        return std::nullopt;
    QByteArray out;
    out.reserve(headerSize + xml->size());
    // The announced length counts the header too: 300 bytes of XML give 316, from which
    // bodyLength() gets 300 back.
    appendLe32(out, quint32(headerSize + xml->size()));
    appendLe32(out, version);
    appendLe32(out, plistMessage);
    appendLe32(out, tag);
    out += *xml;
    return out;
}

std::optional<qsizetype> bodyLength(QByteArrayView header)
{
    if (header.size() < headerSize)
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(header.data());
    // A length under 16 would give a negative body size; exactly 16 gives an empty body, which
    // body() then refuses.
    if (length < headerSize || length > maxLength)
        return std::nullopt;
    return qsizetype(length) - headerSize;
}

std::optional<QVariantMap> body(QByteArrayView bytes)
{
    const auto value = MuxPlist::fromXml(bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

std::optional<QVariantMap> roundTrip(int fd, const QVariantMap &request, int timeoutMs)
{
    const auto message = frame(request);
    if (!message || !SocketIO::writeAll(fd, *message, timeoutMs))
        return std::nullopt;
    const auto header = SocketIO::readExact(fd, headerSize, timeoutMs);
    if (!header)
        return std::nullopt;
    const auto length = bodyLength(*header);
    if (!length)
        return std::nullopt;
    // Exactly the body and no byte more: after an accepted connect the next bytes already belong
    // to the phone port's stream.
    const auto reply = SocketIO::readExact(fd, *length, timeoutMs);
    if (!reply)
        return std::nullopt;
    return body(*reply);
}

QVariantMap listDevices()
{
    return request(QStringLiteral("ListDevices"));
}

QVariantMap connect(qint64 device, quint16 port)
{
    QVariantMap r = request(QStringLiteral("Connect"));
    r.insert(QStringLiteral("DeviceID"), device);
    // Widened to qint64 because MuxPlist::toXml() refuses a 16-bit variant.
    r.insert(QStringLiteral("PortNumber"), qint64(swapped(port)));
    return r;
}

std::optional<QList<MuxDevice>> devices(const QVariantMap &reply)
{
    const QVariant list = reply.value(QStringLiteral("DeviceList"));
    // An empty array passes and gives an empty list, which callers can tell from a malformed
    // reply.
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const auto text = [](const QVariantMap &m, const QString &key) -> std::optional<QString> {
        const QVariant v = m.value(key);
        return v.typeId() == QMetaType::QString ? std::optional(v.toString()) : std::nullopt;
    };
    const QString idKey = QStringLiteral("DeviceID");
    const QString serialKey = QStringLiteral("SerialNumber");
    QList<MuxDevice> out;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const QVariant propertiesValue = entry.value(QStringLiteral("Properties"));
        const QVariantMap properties =
            propertiesValue.typeId() == QMetaType::QVariantMap ? propertiesValue.toMap() : QVariantMap();
        auto id = MuxPlist::integer(entry.value(idKey));
        // The entry's own id wins over the one in "Properties"; the serial below is looked up the
        // other way round.
        if (!id)
            id = MuxPlist::integer(properties.value(idKey));
        if (!id)
            continue;
        MuxDevice device;
        device.id = *id;
        device.serial = text(properties, serialKey).value_or(text(entry, serialKey).value_or(QString()));
        device.usb = text(properties, QStringLiteral("ConnectionType")) == QStringLiteral("USB");
        out.append(device);
    }
    return out;
}

std::optional<qint64> number(const QVariantMap &reply)
{
    return MuxPlist::integer(reply.value(QStringLiteral("Number")));
}

std::optional<MuxDevice> preferredUSB(const QList<MuxDevice> &devices, const PhoneLinkTarget &target)
{
    // Filtered first so that a network entry with the picked serial cannot be returned.
    QList<MuxDevice> usb;
    for (const MuxDevice &d : devices) {
        if (d.usb)
            usb.append(d);
    }
    if (target.isAndroid() || usb.isEmpty())
        return std::nullopt;
    if (target.isIPhone()) {
        for (const MuxDevice &d : usb) {
            if (d.serial == target.serial())
                return d;
        }
    }
    // With A and B plugged in, a picked B returns B, and a picked C falls through to A.
    return usb.first();
}

QStringList usbSerials(const QList<MuxDevice> &devices)
{
    QStringList serials;
    for (const MuxDevice &d : devices) {
        if (d.usb && !d.serial.isEmpty())
            serials.append(d.serial);
    }
    return serials;
}

} // namespace MuxMessage
