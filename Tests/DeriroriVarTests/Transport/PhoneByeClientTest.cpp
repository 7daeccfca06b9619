/*
 * Says goodbye to three fake phones and checks which of them are told, over which path and with
 * which request. A test opens the paths it wants, may bring the session link up, and sends one
 * synchronous goodbye. It then compares the trace lines holding "bye" with the count each phone
 * kept, so what is reported and what arrived are checked together. An acknowledgement on the link
 * ends the matter; without one, the USB and adb phones are told. The closing test stands apart and
 * pins the values of a fresh ParentDesk record.
 */
#include "TransportKit.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/PhoneSessionLink.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/ParentDesk.h"
#include "Transport/PhoneByeClient.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/USBMux.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr quint16 byeLinkPort = 28280;
constexpr quint16 controlPort = 28284;

// The body says ok although the status is 404, so a check that read the body alone would take it
// for an acknowledgement.
const HttpResponse notFound = HttpResponse::json(404, R"({"ok":true})");

// Three phones, one per path: the session link's, the USB iPhone's control port and the adb
// forward's; each counts the goodbyes it took.
class PhoneBye : public ::testing::Test {
protected:
    void SetUp() override
    {
        usb = usbFor(daemon);
    }

    // Maps ports on the phone to the ports the fakes really listen on: asking for 28284 reaches
    // usbPhone. Leaving a port out of the map is how a test closes that path.
    void plugIPhone(bool withLink, bool withControl)
    {
        QMap<quint16, quint16> ports;
        if (withLink)
            ports.insert(byeLinkPort, link.port());
        if (withControl)
            ports.insert(controlPort, usbPhone.port());
        daemon.plug({7, "A", "USB", ports});
    }

    void bringUpLink()
    {
        SessionLinkClient::Config c;
        // Ignores the length asked for and waits 5 ms, so pauses between tries do not slow the
        // tests.
        c.sleep = [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
        c.pollWaitMs = 10;
        c.deskName = [] { return QStringLiteral("desk"); };
        client = std::make_unique<SessionLinkClient>(*usb, c);
        client->start();
        ASSERT_TRUE(runUntil([this] { return client->isUp(); }));
    }

    void bye()
    {
        PhoneByeRoutes routes;
        // Null in the tests that skip bringUpLink(), which is how they say there is no link.
        routes.link = client.get();
        routes.usb = usb.get();
        routes.adb = {[this] { return adbUp; }, adbPhone.port()};
        routes.controlPort = controlPort;
        PhoneByeClient::sayByeSync(routes);
    }

    [[nodiscard]] QList<int> goodbyes() const
    {
        return {linkPhone.goodbyes(), usbPhone.goodbyes(), adbPhone.goodbyes()};
    }

    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone linkPhone;
    FakePhone usbPhone;
    FakePhone adbPhone;
    // Built from linkPhone's port, so linkPhone has to be declared above it.
    PhoneSessionLink link{linkPhone.port()};
    bool adbUp = false;
    std::unique_ptr<USBMux> usb;
    std::unique_ptr<SessionLinkClient> client; // last: ends its thread before the peers go
};

} // namespace

TEST_F(PhoneBye, AnAcknowledgedLongGoodbyeOnTheLinkEndsIt)
{
    plugIPhone(true, true);
    // With the adb path open as well, the zero counts below mean the phones were skipped, not out
    // of reach.
    adbUp = true;
    bringUpLink();
    bye();
    EXPECT_EQ(traceLines(env).filter("bye"), QStringList{"status session bye link /session/bye ack"});
    EXPECT_EQ(goodbyes(), QList<int>({1, 0, 0})) << "no USB or adb attempt after the link's acknowledgement";
}

TEST_F(PhoneBye, TheShortGoodbyeFollowsARefusedLongOne)
{
    plugIPhone(true, true);
    linkPhone.server().route("POST", "/session/bye", notFound);
    bringUpLink();
    bye();
    EXPECT_EQ(traceLines(env).filter("bye"), QStringList{"status session bye link /bye ack"});
    EXPECT_EQ(goodbyes(), QList<int>({1, 0, 0}));
}

TEST_F(PhoneBye, WithoutALinkBothTheUsbAndTheAdbPhoneAreTold)
{
    // USB and adb are not alternatives: the acknowledgement from USB does not stop the adb
    // goodbye.
    plugIPhone(false, true);
    adbUp = true;
    bye();
    EXPECT_EQ(traceLines(env).filter("bye"),
              QStringList({"status session bye usb /session/bye ack", "status session bye adb /session/bye ack"}));
    EXPECT_EQ(goodbyes(), QList<int>({0, 1, 1}));
}

TEST_F(PhoneBye, AReplyWithoutOkTrueIsNoAcknowledgement)
{
    struct Case {
        const char *name;
        HttpResponse reply;
    };
    const Case cases[] = {
        {"ok missing", HttpResponse::json(200, R"({"bye":1})")},
        {"ok false", HttpResponse::json(200, R"({"ok":false})")},
        {"status 404", notFound},
    };
    plugIPhone(false, true);
    adbUp = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison wants exactly one line, so the lines of the case before must go.
        QFile::remove(env.tracePath());
        usbPhone.server().route("POST", "/session/bye", c.reply);
        // The short goodbye needs the bad reply too; otherwise the USB phone would acknowledge it
        // after the long one failed.
        usbPhone.server().route("GET", "/bye", c.reply);
        bye();
        EXPECT_EQ(traceLines(env).filter("bye"), QStringList{"status session bye adb /session/bye ack"})
            << "the USB phone's answer is not taken, the adb phone is still told";
    }
}

TEST_F(PhoneBye, ALinkThatTimesOutMovesOnToUsb)
{
    plugIPhone(true, true);
    bringUpLink();
    // Set after the link is up, so that only the goodbye goes unanswered.
    link.setAnswerer([](const QJsonObject &, const QByteArray &) { return std::optional<QByteArray>(); });
    bye();
    EXPECT_EQ(traceLines(env).filter("bye"), QStringList{"status session bye usb /session/bye ack"});
    EXPECT_EQ(goodbyes(), QList<int>({0, 1, 0}));
}

TEST_F(PhoneBye, WithNoPhoneAtAllNothingIsTraced)
{
    bye();
    EXPECT_TRUE(traceLines(env).filter("bye").isEmpty());
    EXPECT_EQ(goodbyes(), QList<int>({0, 0, 0}));
}

TEST(ParentDeskTest, AFreshRecordIsUnboundAndWaitsForAChoice)
{
    ParentDesk desk;
    const ParentDesk::Snap snap = desk.snap();
    EXPECT_EQ(snap.phase, "choose");
    EXPECT_EQ(snap.grant, "always");
    EXPECT_EQ(snap.note, "未绑定。点「答案」后选择局域网。");
    EXPECT_FALSE(snap.bound || snap.autoGrant || snap.sealReady);
    EXPECT_EQ(snap.grantUntil, 0);
    ParentDesk::Snap pending = snap;
    pending.phase = "pending";
    pending.requestID = "R1";
    // Writes back a copy with two fields changed; the comparison then covers the whole record.
    desk.setSnap(pending);
    EXPECT_EQ(desk.snap(), pending);
}
