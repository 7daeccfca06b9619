/*
 * Checks how the launcher finds a phone through usbmuxd and talks to its app over the cable. The
 * parsing of device rows and status lines is tested on plain values; the rest goes through a fake
 * daemon that passes connections on to a loopback HTTP server in the phone app's place. A failure
 * on the way ends as an empty list, a missing phone or false.
 */
#include "Mux/USBMuxList.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

const QString udid = QStringLiteral("00008120-001A2B3C4D5E6F70");
constexpr quint16 controlPort = 28284;

struct USBMuxListTest : ::testing::Test {
    TestEnvironment env;
    FakeUsbmuxd daemon;
    LoopbackHttpServer phone; // the phone app's control port
    USBMuxList mux;
    void SetUp() override
    {
        mux.socketPath = daemon.socketPath();
        // Device 7 opens one port: a Connect for controlPort is led to whatever port the loopback
        // server really has, so the tests can use the fixed number.
        daemon.plug({7, udid, "USB", {{controlPort, phone.port()}}});
    }
};

TEST(USBMuxListRows, EachEntryBecomesARowWithItsFallbacks)
{
    const auto reply = [](const QVariantList &entries) { return QVariantMap{{"DeviceList", entries}}; };
    struct Case {
        const char *name;
        QVariantMap reply;
        QList<MuxDeviceRow> expected;
    };
    // The entry's own DeviceID comes before the one in Properties (5 beats 6), the serial is found
    // in either place, and what is absent becomes 0 or an empty text. An entry that is no
    // dictionary is dropped without ending the list.
    const Case cases[] = {
        {"properties hold everything",
         reply({QVariantMap{{"Properties", QVariantMap{{"DeviceID", qint64(3)}, {"SerialNumber", "S"}, {"ConnectionType", "USB"}}}}}),
         {{3, "S", "USB"}}},
        {"serial and id only at the top", reply({QVariantMap{{"DeviceID", qint64(4)}, {"SerialNumber", "T"}}}), {{4, "T", ""}}},
        {"the entry's own id wins", reply({QVariantMap{{"DeviceID", qint64(5)}, {"Properties", QVariantMap{{"DeviceID", qint64(6)}}}}}),
         {{5, "", ""}}},
        {"no id at all is 0", reply({QVariantMap{{"Properties", QVariantMap{{"SerialNumber", "U"}}}}}), {{0, "U", ""}}},
        {"non-dictionary entries are skipped", reply({QVariant("x"), QVariantMap{{"DeviceID", qint64(1)}}}), {{1, "", ""}}},
        {"no list", QVariantMap{{"DeviceList", "none"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(USBMuxList::rows(c.reply), c.expected);
    }
}

TEST(USBMuxListRows, OnlyTheStatusLinesCodeCounts)
{
    struct Case {
        const char *name;
        QByteArray head;
        bool expected;
    };
    // The code must be exactly 200 right after the version: a head that ends there is enough, a
    // fourth digit spoils it, and a 200 in a later header does not count.
    const Case cases[] = {
        {"HTTP/1.1 200", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
        {"HTTP/1.0 200 cut short", "HTTP/1.0 200", true},
        {"404", "HTTP/1.1 404 Not Found\r\n", false},
        {"404 whose headers say 200", "HTTP/1.1 404 Not Found\r\nContent-Length: 200\r\n", false},
        {"not HTTP/1.", "xHTTP/1.1 200 OK\r\n", false},
        {"2000 is no 200", "HTTP/1.1 2000\r\n", false},
        {"nothing", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(USBMuxList::isSuccess(c.head), c.expected);
    }
}

TEST_F(USBMuxListTest, SightFindsTheConfiguredPhoneInTheDaemonsLetterCase)
{
    daemon.plug({8, "00008120-00000000000000AA", "Network", {}});
    // The id is matched trimmed and without regard to case, and the answer carries the daemon's
    // spelling. A blank id gives missing, not a match for whatever is plugged in.
    EXPECT_EQ(mux.sight(" " + udid.toLower() + "\n"), DeviceSight::present(udid, "USB"));
    EXPECT_EQ(mux.sight("00008120-00000000000000aa"), DeviceSight::present("00008120-00000000000000AA", "Network"));
    EXPECT_EQ(mux.sight("00008120-FFFFFFFFFFFFFFFF"), DeviceSight::missing());
    EXPECT_EQ(mux.sight(" \n"), DeviceSight::missing());
    EXPECT_EQ(mux.listDevices().size(), 2);

    const auto requests = daemon.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].fields.value("MessageType"), "ListDevices");
    EXPECT_EQ(requests[0].fields.value("ClientVersionString"), "duzava-launcher");
    EXPECT_EQ(requests[0].fields.value("ProgName"), "DuzavaLauncher");
    EXPECT_EQ(requests[0].version, 1u);
    EXPECT_EQ(requests[0].message, 8u);
}

TEST_F(USBMuxListTest, CanConnectAsksForThePortInNetworkOrder)
{
    EXPECT_TRUE(mux.canConnect(udid.toLower(), controlPort));
    EXPECT_FALSE(mux.canConnect(udid, 28288)) << "a port the phone does not open";
    EXPECT_FALSE(mux.canConnect("00008120-FFFFFFFFFFFFFFFF", controlPort)) << "not attached: no Connect sent";
    QStringList connects;
    for (const auto &r : daemon.requests()) {
        if (r.fields.value("MessageType") == u"Connect")
            connects.append(r.fields.value("DeviceID") + ":" + r.fields.value("PortNumber"));
    }
    // Port 28284 is 0x6E7C; with its two bytes swapped it is 0x7C6E, or 31854. Likewise 28288
    // (0x6E80) becomes 0x806E, or 32878. Two entries for three calls show that the unknown id
    // stopped before a Connect.
    EXPECT_EQ(connects, QStringList({"7:31854", "7:32878"}));
    // connectNumber takes the device number as given, without a look-up by id, so here the daemon
    // itself turns the unknown one down.
    EXPECT_EQ(mux.connectNumber(424242, controlPort), FakeUsbmuxd::badDevice);
}

TEST_F(USBMuxListTest, ByeIsAnsweredOnlyBy200)
{
    struct Case {
        const char *name;
        HttpResponse answer;
        bool expected;
    };
    const Case cases[] = {
        {"200", HttpResponse::json(200, R"({"ok":true})"), true},
        {"404", HttpResponse::text(404, "no"), false},
        {"closed without a word", HttpResponse::close(), false},
        {"silent", HttpResponse::stall(), false},
    };
    mux.replyLimitMs = 300; // the agent waits 3 s
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        phone.route("GET", "/bye", c.answer);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(mux.httpGet(udid, controlPort, "/bye"), c.expected);
        EXPECT_LT(waited.elapsed(), 2000);
    }
    const auto seen = phone.requests();
    // One request for each case: the closing and the silent phone were asked too, so their false
    // comes from the missing answer. The same count after the refused path shows that nothing was
    // sent for it.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].target, "/bye");
    EXPECT_EQ(seen[0].header("host"), "phone");
    EXPECT_FALSE(mux.httpGet(udid, controlPort, "/bye HTTP/1.0\r\nX: y")) << "a path that would end the line";
    EXPECT_EQ(phone.requests().size(), 4);
}

TEST_F(USBMuxListTest, AnAbsentOrSilentDaemonIsNothingAttached)
{
    USBMuxList none;
    none.socketPath = env.root() + "/no-daemon";
    EXPECT_EQ(none.listDevices(), QList<MuxDeviceRow>());
    EXPECT_EQ(none.sight(udid), DeviceSight::missing());
    EXPECT_FALSE(none.canConnect(udid, controlPort));
    EXPECT_FALSE(none.httpGet(udid, controlPort, "/bye"));

    daemon.setSilent(true);
    mux.daemonTimeoutMs = 200;
    EXPECT_EQ(mux.sight(udid), DeviceSight::missing());
    daemon.setSilent(false);
    // The four bytes are the length 8, lowest byte first, where a usbmuxd header takes 16. The
    // size is passed because the literal holds zeros, and QByteArray would otherwise stop at the
    // first.
    daemon.setRawReply(QByteArray("\x08\0\0\0", 4));
    EXPECT_EQ(mux.listDevices(), QList<MuxDeviceRow>()) << "a header shorter than itself";
}

} // namespace
