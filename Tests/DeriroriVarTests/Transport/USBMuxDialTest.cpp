/*
 * Drives the USBMux client against a scripted daemon on a local socket and checks both directions
 * of the exchange. The fixture hands the daemon's socket path to the client; a test then plugs
 * devices into the daemon, lists or dials through the client, and inspects the results, the
 * requests the daemon recorded and the trace lines. Replies can also be replaced by raw bytes or
 * withheld, to pin how malformed, silent and absent daemons are reported.
 */
#include "TransportKit.h"
#include "PhoneLink/MuxMessage.h"
#include "PhoneLink/MuxPlist.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Builds four little-endian 32-bit fields (length, 1, 8, 1) in front of the body. The length is
// the caller's and is not checked against the body, so a test can make it lie; an honest value
// counts the header too, as in 16 + 5 = 21 for "hello".
QByteArray withHeader(quint32 length, const QByteArray &body)
{
    QByteArray h(16, '\0');
    qToLittleEndian<quint32>(length, h.data());
    qToLittleEndian<quint32>(1, h.data() + 4);
    qToLittleEndian<quint32>(8, h.data() + 8);
    qToLittleEndian<quint32>(1, h.data() + 12);
    return h + body;
}

// Wraps a dictionary with a truthful length, so a test using it exercises the content of the reply
// and not its framing. The encoder's result is dereferenced unchecked, so the map must be one it
// can encode.
QByteArray framed(const QVariantMap &body)
{
    const QByteArray xml = *MuxPlist::toXml(body);
    return withHeader(quint32(16 + xml.size()), xml);
}

// The bytes the phone port sends arrive on the descriptor the dial gave.
QByteArray readSome(int fd)
{
    // A single recv blocks until something arrives and returns at most 64 bytes. End of stream and
    // errors both come back as an empty array.
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

class USBMuxDial : public ::testing::Test {
protected:
    USBMux::Config config()
    {
        USBMux::Config c;
        c.socketPath = daemon.socketPath();
        c.handshakeTimeoutMs = answerPatienceMs;
        return c;
    }

    // Members are built in this order and destroyed in reverse, so the environment outlives the
    // daemon and the phone.
    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
};

} // namespace

TEST_F(USBMuxDial, RequestsCarryTheHeaderAndSwappedPort)
{
    daemon.plug({7, "A", "USB", {}});
    USBMux usb(config());
    EXPECT_EQ(usb.listMuxDevices(), QList<MuxDevice>({{7, "A", true}}));
    // The device is plugged with an empty port map, so the dial is refused, yet its request is
    // still recorded for the checks below.
    EXPECT_EQ(usb.connect(7, 47210, false), USBMux::Dial::refused());

    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto &r : requests) {
        EXPECT_EQ(r.length, quint32(16 + r.body.size()));
        EXPECT_EQ(r.version, 1u);
        EXPECT_EQ(r.message, 8u);
        EXPECT_EQ(r.tag, 1u);
        EXPECT_EQ(r.fields.value("ClientVersionString"), "zizivizo");
        EXPECT_EQ(r.fields.value("ProgName"), "zizivizo");
    }
    EXPECT_EQ(requests[0].fields.value("MessageType"), "ListDevices");
    EXPECT_EQ(requests[1].fields.value("MessageType"), "Connect");
    EXPECT_EQ(requests[1].fields.value("DeviceID"), "7");
    // The port travels with its two bytes swapped: 47210 is 0xB86A, which becomes 0x6AB8, or
    // 27320.
    EXPECT_EQ(requests[1].fields.value("PortNumber"), "27320");
}

TEST_F(USBMuxDial, ConnectGivesTheStreamOfThePhonePort)
{
    daemon.plug({7, "A", "USB", {{47210, phone.channels().videoPort()}}});
    USBMux usb(config());
    const USBMux::Dial dial = usb.connect(7, 47210, true);
    // Must be an ASSERT, because the descriptor is read and closed below and is meaningful only
    // for an open dial.
    ASSERT_EQ(dial.kind, USBMux::Dial::Kind::Open);
    // The daemon's socket now carries the phone port's bytes.
    QElapsedTimer waited;
    waited.start();
    // Sending is retried with events processed between tries, until it reports success or five
    // seconds pass.
    while (!phone.channels().sendVideo("HV01") && waited.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(readSome(dial.fd), "HV01");
    ::close(dial.fd);
    EXPECT_TRUE(traceLines(env).isEmpty()) << "an open dial is not traced";
}

TEST_F(USBMuxDial, AnnouncedRefusalsAreTracedAndNoticed)
{
    daemon.plug({7, "A", "USB", {}});
    USBMux usb(config());
    int noticed = 0;
    usb.onRefused = [&] { ++noticed; };

    // The last argument decides whether a refusal is announced; with false, the trace stays empty.
    EXPECT_EQ(usb.connect(7, 47211, false), USBMux::Dial::refused());
    EXPECT_TRUE(traceLines(env).isEmpty()) << "quiet dials fail silently";

    EXPECT_EQ(usb.connect(7, 47210, true), USBMux::Dial::refused());
    EXPECT_EQ(usb.connect(99, 47210, true), USBMux::Dial::refused());
    // The trailing number tells the refusals apart: 3 for a known device with nothing on that
    // port, 2 for device 99, which was never plugged in.
    EXPECT_EQ(traceLines(env), QStringList({"status usb connect 47210 3", "status usb connect 47210 2"}));
    // Pending events are run before counting, so that a notice delivered through the event loop is
    // included. Two announced refusals in quick succession must yield one.
    QCoreApplication::processEvents();
    EXPECT_EQ(noticed, 1) << "at most one notice per 2 s";
}

TEST_F(USBMuxDial, OnlyUSBPhonesAreServed)
{
    // The network phone maps the same port as phone B, so its failed dial below cannot be blamed
    // on a closed port.
    daemon.plug({1, "N", "Network", {{28284, phone.port()}}});
    daemon.plug({2, "", "USB", {}});
    daemon.plug({3, "B", "USB", {{28284, phone.port()}}});
    USBMux usb(config());

    EXPECT_EQ(usb.listMuxDevices(), QList<MuxDevice>({{1, "N", false}, {2, "", true}, {3, "B", true}}));
    EXPECT_EQ(usb.usbSerials(), QStringList{"B"});
    EXPECT_EQ(usb.usbSerialNumber(), "B") << "with no pick, the first USB phone with a serial";

    const qsizetype before = daemon.requests().size();
    EXPECT_EQ(usb.dialQuiet(28284, "N"), std::nullopt);
    // The one extra request is the device listing; a Connect would have made it two.
    EXPECT_EQ(daemon.requests().size(), before + 1) << "a network phone is not even dialled";

    const auto fd = usb.dialQuiet(28284, "B");
    ASSERT_TRUE(fd.has_value());
    ::close(*fd);
    EXPECT_EQ(daemon.requests().last().fields.value("DeviceID"), "3");
    EXPECT_EQ(usb.dialQuiet(28284, "b"), std::nullopt) << "serials match exactly";

    // A lone USB phone without a serial is still served, but has no serial to report.
    daemon.unplug(3);
    EXPECT_EQ(usb.preferredUSB(usb.listMuxDevices()), MuxDevice({2, "", true}));
    EXPECT_EQ(usb.usbSerialNumber(), std::nullopt);
}

TEST_F(USBMuxDial, ThePickedIPhoneIsPreferred)
{
    daemon.plug({2, "A", "USB", {}});
    daemon.plug({3, "B", "USB", {}});
    USBMux::Config c = config();
    QStringList offered;
    // The callback records what it was offered as well as choosing. Picking "B", the second entry,
    // proves the choice wins over the first-phone default.
    c.pickTarget = [&](const QStringList &serials) {
        offered = serials;
        return PhoneLinkTarget::iphone("B");
    };
    USBMux usb(c);
    EXPECT_EQ(usb.usbSerialNumber(), "B");
    EXPECT_EQ(offered, QStringList({"A", "B"}));
}

TEST_F(USBMuxDial, BrokenRepliesCountAsNone)
{
    struct Case {
        const char *name;
        QByteArray reply;
        // Most rows expect unavailable, so only the two well-framed dictionaries lacking a usable
        // number override it with refused.
        USBMux::Dial dial = USBMux::Dial::unavailable();
    };
    const QByteArray xml = *MuxPlist::toXml(QVariantMap{{"Number", qint64(0)}});
    // The array is framed with its correct length, which leaves the wrong root type as its sole
    // defect.
    const QByteArray list = *MuxPlist::toXml(QVariantList{qint64(0)});
    const Case cases[] = {
        {"nothing at all", ""},
        {"a header declaring exactly 16 bytes", withHeader(16, "")},
        {"a header below 16", withHeader(8, xml)},
        {"a body cut off", withHeader(quint32(16 + xml.size()), xml.left(20))},
        {"a body that is no property list", withHeader(21, "hello")},
        {"a header declaring four gigabytes", withHeader(0xFFFFFFFFu, xml)},
        {"an array, not a dictionary", withHeader(quint32(16 + list.size()), list)},
        {"a dictionary without a number", framed({{"MessageType", QStringLiteral("Result")}}), USBMux::Dial::refused()},
        {"a number that is text", framed({{"Number", QStringLiteral("0")}}), USBMux::Dial::refused()},
    };
    daemon.plug({7, "A", "USB", {}});
    USBMux usb(config());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        daemon.setRawReply(c.reply);
        EXPECT_EQ(usb.listMuxDevices(), QList<MuxDevice>());
        // The same raw reply answers both calls: a listing shows no devices whatever the defect,
        // while a dial separates an unusable reply from a dictionary that gives no success number.
        EXPECT_EQ(usb.connect(7, 47210, false), c.dial);
    }
}

TEST_F(USBMuxDial, SilentOrMissingDaemonDoesNotHangTheCaller)
{
    USBMux::Config c = config();
    // Two exchanges wait on the silent daemon, so about 400 ms is expected; the 5000 ms bound
    // leaves room for a slow machine while still catching a hang.
    c.handshakeTimeoutMs = 200;
    daemon.plug({7, "A", "USB", {}});
    daemon.setSilent(true);
    USBMux usb(c);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(usb.listMuxDevices(), QList<MuxDevice>());
    EXPECT_EQ(usb.connect(7, 47210, true), USBMux::Dial::unavailable());
    EXPECT_LT(took.elapsed(), 5000);

    c.socketPath = env.root() + "/no-daemon-here";
    USBMux absent(c);
    EXPECT_EQ(absent.unixSocket(), std::nullopt);
    EXPECT_EQ(absent.listMuxDevices(), QList<MuxDevice>());
    EXPECT_EQ(absent.usbSerialNumber(), std::nullopt);
    EXPECT_EQ(absent.connect(7, 47210, true), USBMux::Dial::unavailable());
    EXPECT_TRUE(traceLines(env).isEmpty()) << "an unreachable daemon is not traced";
}
