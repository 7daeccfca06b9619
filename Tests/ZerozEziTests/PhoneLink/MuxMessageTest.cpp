/*
 * Checks the messages exchanged with the USB multiplexing daemon: the framing of a request, the
 * length check on a reply header, the reading of the device list and connect answer, and the
 * choice of phone to serve. Messages are QVariantMaps that MuxPlist turns into XML, and a 16-byte
 * binary header goes in front. Unusable replies are expected as an empty optional, which keeps
 * them apart from a valid but empty answer.
 */
#include "PhoneLink/MuxMessage.h"
#include "PhoneLink/MuxPlist.h"
#include "Support/Printers.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The length is written little-endian into the first four bytes. The other twelve stay zero, since
// bodyLength accepts a header without looking for a version or type there.
QByteArray header(quint32 length)
{
    QByteArray h(16, '\0');
    qToLittleEndian<quint32>(length, h.data());
    return h;
}

// Without properties the key is absent altogether, which is a different input from an empty
// dictionary.
QVariantMap entry(const QVariantMap &own, const std::optional<QVariantMap> &properties = {})
{
    QVariantMap e = own;
    if (properties)
        e.insert("Properties", *properties);
    return e;
}

// The id goes in as a 64-bit integer because the reader checks the stored type: a double such as
// 4.0 is not taken as an id.
QVariantMap usbProperties(const QString &serial, std::optional<qint64> id = {})
{
    QVariantMap p{{"ConnectionType", QStringLiteral("USB")}, {"SerialNumber", serial}};
    if (id)
        p.insert("DeviceID", *id);
    return p;
}

} // namespace

TEST(MuxMessage, PortsGoOutWithTheirBytesSwapped)
{
    // The daemon expects the port in network byte order inside an integer field. For example 47210
    // is 0xB86A, which swapped is 0x6AB8, or 27320.
    const std::pair<quint16, quint16> ports[] = {
        {47210, 27320}, {47211, 27576}, {28280, 30830}, {28284, 31854}, {28288, 32878}};
    for (const auto &[port, sent] : ports) {
        SCOPED_TRACE(port);
        EXPECT_EQ(MuxMessage::swapped(port), sent);
        EXPECT_EQ(MuxMessage::connect(5, port).value("PortNumber"), QVariant(qint64(sent)));
    }
}

TEST(MuxMessage, FrameCarriesLengthVersionMessageAndTag)
{
    const auto framed = MuxMessage::frame(MuxMessage::connect(9, 47211));
    ASSERT_TRUE(framed.has_value());
    const QByteArray body = *MuxPlist::toXml(MuxMessage::connect(9, 47211));
    // The length field counts the header as well as the body.
    EXPECT_EQ(qFromLittleEndian<quint32>(framed->constData()), quint32(16 + body.size()));
    // Three little-endian words follow the length: version 1, message 8 and tag 1.
    EXPECT_EQ(framed->mid(4, 12), QByteArray::fromHex("010000000800000001000000"));
    EXPECT_EQ(framed->mid(16), body);
    EXPECT_EQ(MuxMessage::bodyLength(*framed), body.size());
}

TEST(MuxMessage, ReplyLengthsOutsideTheBoundsAreNoReply)
{
    struct Case {
        const char *name;
        QByteArray header;
        std::optional<qsizetype> body;
    };
    // Lengths from 16 up to and including maxLength are accepted, and the body is the length less
    // 16, so 300 gives 284. The bounds have to be checked before the value is used as an amount to
    // read.
    const Case cases[] = {
        {"exactly a header: an empty body", header(16), 0},
        {"a small reply", header(300), 284},
        {"the largest accepted", header(MuxMessage::maxLength), MuxMessage::maxLength - 16},
        {"below the header", header(15), std::nullopt},
        {"zero", header(0), std::nullopt},
        {"beyond the cap", header(MuxMessage::maxLength + 1), std::nullopt},
        {"four gigabytes", header(0xFFFFFFFFu), std::nullopt},
        {"a short header", header(300).left(10), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MuxMessage::bodyLength(c.header), c.body);
    }
    // An empty body is not a property list.
    EXPECT_EQ(MuxMessage::body(""), std::nullopt);
    // This is a well-formed property list, but a message must be a dictionary at the top.
    EXPECT_EQ(MuxMessage::body(*MuxPlist::toXml(QVariantList{})), std::nullopt);
}

TEST(MuxMessage, DeviceListEntriesAreReadFromEitherPlace)
{
    struct Case {
        const char *name;
        QVariantList list;
        QList<MuxDevice> expected;
    };
    // The two lookups have opposite precedence: an id on the entry beats the one in Properties,
    // while a serial in Properties beats the one on the entry. ConnectionType counts just inside
    // Properties. An entry without an integer id is dropped, but a missing serial becomes empty
    // text.
    const Case cases[] = {
        {"a USB phone", {entry({{"DeviceID", qint64(4)}}, usbProperties("A"))}, {{4, "A", true}}},
        {"the id only inside Properties", {entry({}, usbProperties("A", 12))}, {{12, "A", true}}},
        {"the entry's own id wins", {entry({{"DeviceID", qint64(3)}}, usbProperties("A", 12))}, {{3, "A", true}}},
        {"no integer id anywhere is dropped",
         {entry({{"DeviceID", QStringLiteral("4")}}, usbProperties("A")), entry({}, usbProperties("B")),
          entry({{"DeviceID", 4.0}}, usbProperties("C"))},
         {}},
        {"no Properties: not USB, the entry's own serial",
         {entry({{"DeviceID", qint64(2)}, {"SerialNumber", QStringLiteral("S")}}), entry({{"DeviceID", qint64(3)}})},
         {{2, "S", false}, {3, "", false}}},
        {"the serial inside Properties wins", {entry({{"DeviceID", qint64(2)}, {"SerialNumber", QStringLiteral("S")}}, usbProperties("P"))},
         {{2, "P", true}}},
        {"a network phone is listed, not as USB",
         {entry({{"DeviceID", qint64(8)}}, QVariantMap{{"ConnectionType", QStringLiteral("Network")}, {"SerialNumber", QStringLiteral("N")}})},
         {{8, "N", false}}},
        {"ConnectionType must be exactly USB",
         {entry({{"DeviceID", qint64(8)}}, QVariantMap{{"ConnectionType", QStringLiteral("usb")}}),
          entry({{"DeviceID", qint64(9)}, {"ConnectionType", QStringLiteral("USB")}})},
         {{8, "", false}, {9, "", false}}},
        {"entries that are no dictionaries are skipped", {QStringLiteral("x"), entry({{"DeviceID", qint64(1)}}, usbProperties(""))},
         {{1, "", true}}},
        {"the daemon's order is kept",
         {entry({{"DeviceID", qint64(9)}}, usbProperties("Z")), entry({{"DeviceID", qint64(1)}}, usbProperties("A"))},
         {{9, "Z", true}, {1, "A", true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MuxMessage::devices({{"DeviceList", c.list}}), c.expected);
    }
    // A missing or wrongly typed list gives no value, unlike a list whose entries were all
    // dropped, which gives an empty one.
    EXPECT_EQ(MuxMessage::devices({}), std::nullopt);
    EXPECT_EQ(MuxMessage::devices({{"DeviceList", QVariantMap{}}}), std::nullopt);
}

TEST(MuxMessage, ConnectAnswerIsAnIntegerNumber)
{
    EXPECT_EQ(MuxMessage::number({{"Number", qint64(0)}}), 0);
    EXPECT_EQ(MuxMessage::number({{"Number", qint64(3)}}), 3);
    // The type is checked, not converted: text "0" or false would otherwise pass for 0, the
    // daemon's answer for a successful connection.
    EXPECT_EQ(MuxMessage::number({{"Number", QStringLiteral("0")}}), std::nullopt);
    EXPECT_EQ(MuxMessage::number({{"Number", false}}), std::nullopt);
    EXPECT_EQ(MuxMessage::number({}), std::nullopt);
}

TEST(MuxMessage, PreferredPhoneFollowsThePick)
{
    const MuxDevice network{1, "N", false};
    const MuxDevice nameless{2, "", true};
    const MuxDevice a{3, "A", true};
    const MuxDevice b{4, "B", true};
    struct Case {
        const char *name;
        QList<MuxDevice> devices;
        PhoneLinkTarget target;
        std::optional<MuxDevice> expected;
    };
    // A pick is looked up among the USB phones by serial; if it is gone, the first USB phone in
    // list order takes its place. A network phone is passed over even when its serial is the
    // picked one, and an Android pick yields no phone at all.
    const Case cases[] = {
        {"the picked iPhone", {a, b}, PhoneLinkTarget::iphone("B"), b},
        {"a picked iPhone that is gone: the first USB one", {a, b}, PhoneLinkTarget::iphone("Q"), a},
        {"no pick: the first USB one, even without a serial", {network, nameless, a}, PhoneLinkTarget::none(), nameless},
        {"an Android pick pauses every iPhone", {a, b}, PhoneLinkTarget::android("emulator-5554"), std::nullopt},
        {"a network phone is never served", {network}, PhoneLinkTarget::iphone("N"), std::nullopt},
        {"nothing listed", {}, PhoneLinkTarget::none(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MuxMessage::preferredUSB(c.devices, c.target), c.expected);
    }
    // The phone without a serial is left out here, although preferredUSB can still choose it.
    EXPECT_EQ(MuxMessage::usbSerials({network, nameless, a, b}), QStringList({"A", "B"}));
}
