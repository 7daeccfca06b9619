#pragma once
#include "PhoneLink/PhoneLinkTarget.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One device in the daemon's list.
struct MuxDevice {
    qint64 id = 0;      // the daemon's "DeviceID"
    QString serial;     // the phone's UDID form; may be empty
    bool usb = false;   // "ConnectionType" is exactly "USB"; network-attached phones are false
    bool operator==(const MuxDevice &) const = default;
};

// The usbmuxd wire: a 16-byte little-endian header (total length, version 1, message 8 for a
// property list, tag 1) and an XML property list; the requests the desk sends and what it
// reads from the replies.
namespace MuxMessage {
inline constexpr qsizetype headerSize = 16;
// A reply longer than this is refused before anything is allocated for it; device lists
// are a few kilobytes.
inline constexpr quint32 maxLength = 4 * 1024 * 1024;

// Header and body; nullopt when the body cannot be written as a property list.
[[nodiscard]] std::optional<QByteArray> frame(const QVariantMap &body);
// The body length the 16 header bytes announce; nullopt below 16 or above maxLength.
[[nodiscard]] std::optional<qsizetype> bodyLength(QByteArrayView header);
// The reply's body as a dictionary; nullopt when it is no property list or no dictionary.
[[nodiscard]] std::optional<QVariantMap> body(QByteArrayView bytes);
// One request and its reply on a connected daemon socket, each step (request out, header
// in, body in) within timeoutMs; nullopt on any failure or time-out.
[[nodiscard]] std::optional<QVariantMap> roundTrip(int fd, const QVariantMap &request, int timeoutMs);

[[nodiscard]] QVariantMap listDevices();
[[nodiscard]] QVariantMap connect(qint64 device, quint16 port);
// The phone port as the daemon wants it: network byte order read as a number. 47210 -> 27320.
[[nodiscard]] constexpr quint16 swapped(quint16 port) { return quint16((port >> 8) | (port << 8)); }

// "DeviceList" entries in the daemon's order, network-attached ones included; an entry
// without an integer "DeviceID" (in itself or its "Properties") is skipped. Nullopt when
// the reply has no "DeviceList" array.
[[nodiscard]] std::optional<QList<MuxDevice>> devices(const QVariantMap &reply);
// The connect reply's "Number": 0 means the socket now carries the phone port's stream.
[[nodiscard]] std::optional<qint64> number(const QVariantMap &reply);

// The USB phone to serve: with an iPhone picked, that one (else the first USB phone);
// with an Android phone picked, none; with no pick, the first USB phone.
[[nodiscard]] std::optional<MuxDevice> preferredUSB(const QList<MuxDevice> &devices, const PhoneLinkTarget &target);
// The serials of the USB phones that have one, in list order.
[[nodiscard]] QStringList usbSerials(const QList<MuxDevice> &devices);
}
