/*
 * Checks how a desk and a phone on the USB cable share one account login, using a fake USB daemon,
 * a fake phone and a loopback account service in place of the real ones. Each test sets the state
 * of the two sides, runs a sync pass or reports a local sign-in, then looks at the desk's
 * settings, the phone's grant, the trace lines and the hold files. A hold carries the time of a
 * sign-out, and a phone login must have been issued after it to be taken. The environment is read
 * when the client is built, so a test that changes it has to build the client again.
 */
#include "Clients/AccountSession.h"
#include "Records/DeskSettings.h"
#include "Services/MemorySecrets.h"
#include "TransportKit.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/PeerLoginClient.h"
#include "Transport/USBMux.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The fake daemon maps this device port to the fake phone's loopback port, and the client is
// configured with the same number; if the two differed, the client would not reach the phone.
constexpr quint16 loginControlPort = 28284;
const QString deskToken = QStringLiteral("DESK-TOKEN-1");
const QString phoneToken = QStringLiteral("PHONE-TOKEN-1");

// The client against a fake phone on the USB cable, a loopback account service that knows
// one phone token, and account files in a throwaway home with three hold folders.
class PeerLoginTest : public ::testing::Test {
protected:
    // The session path is set before make() reads the environment. Its folder, "third", is also
    // where the third hold file goes.
    void SetUp() override
    {
        env.set("RODAZA_ACCOUNT_SESSION", env.root() + QStringLiteral("/third/account_session.json"));
        // Accepts the phone's token and nothing else, so a forged one gets 401.
        service.route("GET", "/v1/account/capability-prefs", [](const HttpRequest &r) {
            return r.header("Authorization") == "Bearer " + phoneToken.toUtf8() ? HttpResponse::json(200, "{}")
                                                                                 : HttpResponse::json(401, "{}");
        });
        usb = usbFor(daemon);
        daemon.plug({7, "A", "USB", {{loginControlPort, phone.port()}}});
        make();
    }

    // Builds the account session and the client from the environment as it is now. Settings,
    // secrets and the save counter carry over when a test calls it a second time.
    void make()
    {
        PeerLoginClient::Config c;
        c.env = Places::processEnvironment();
        // Reads the fixture's state at each call, so a test can change adb after the client
        // exists.
        c.adbState = [this] { return adb; };
        c.accountBase = service.baseUrl();
        c.controlPort = loginControlPort;
        account = std::make_unique<AccountSession>(secrets, c.env);
        client = std::make_unique<PeerLoginClient>(*usb, *account, settings, http, c);
        client->saveSettings = [this] { ++saves; };
        client->onStatus = [this](const QString &line) { status.append(line); };
    }

    // Signs the desk in both in memory and in the saved session. The issue time goes only into the
    // session, and a later push hands it to the phone.
    void signInDesk(qint64 issuedAt)
    {
        settings.accountToken = deskToken;
        settings.accountEmail = "desk@x.cn";
        settings.signedIn = true;
        runTask(account->saveSession(deskToken, "desk@x.cn", {}, issuedAt));
    }
    [[nodiscard]] QStringList loginTrace() const { return traceLines(env).filter("peer-login"); }
    [[nodiscard]] int phoneRequests() { return int(phone.server().requests().size()); }
    [[nodiscard]] int holdFiles() const
    {
        int n = 0;
        for (const QString &path : client->holdPaths())
            n += QFile::exists(path);
        return n;
    }

    // Members are destroyed in reverse order, so the client goes before the account, the USB link,
    // the settings and the HTTP client it was built on. Keep it declared last.
    TestEnvironment env;
    LoopbackHttpServer service;
    FakeUsbmuxd daemon;
    FakePhone phone;
    MemorySecrets secrets;
    HttpClient http;
    DeskSettings settings;
    AndroidReverse::State adb;
    int saves = 0;
    QStringList status;
    std::unique_ptr<USBMux> usb;
    std::unique_ptr<AccountSession> account;
    std::unique_ptr<PeerLoginClient> client;
};

PeerLogin::Grant phoneGrant(qint64 issuedAt, const QString &email = QStringLiteral("kid@x.cn"),
                            const QString &token = phoneToken)
{
    return {QStringLiteral("student"), token, email, issuedAt};
}

} // namespace

// The phone starts without a grant, so a single pass is enough, and the desk's issue time of 500
// must arrive unchanged.
TEST_F(PeerLoginTest, ASignedInDeskPushesItsLoginToASignedOutPhone)
{
    signInDesk(500);
    runTask(client->syncPass());
    EXPECT_EQ(phone.grant(), PeerLogin::Grant({"student", deskToken, "desk@x.cn", 500}));
    EXPECT_EQ(loginTrace(), QStringList{"status peer-login push ok=1"});
}

TEST_F(PeerLoginTest, APhoneLoginIsTakenOnlyWhenNewerThanTheSignOutAndAccepted)
{
    struct Case {
        const char *name;
        PeerLogin::Grant grant;
        QString expectedToken;
        QStringList expectedTrace; // over two passes
    };
    // Against a hold at 1000, a login issued at 900 or exactly 1000 is passed over without a trace
    // line. The forged one at 1100 is new enough but refused by the service, and is tried again on
    // the second pass. The good one is taken once; its 13 is the length of "PHONE-TOKEN-1". That
    // case has to stay last, because the settings are not reset between cases and the desk is
    // signed in afterwards.
    const Case cases[] = {
        {"issued before the sign-out", phoneGrant(900), {}, {}},
        {"issued at the sign-out", phoneGrant(1000), {}, {}},
        {"refused by the service", phoneGrant(1100, "kid@x.cn", "FORGED-TOKEN"), {},
         {"status peer-login take-block service", "status peer-login take-block service"}},
        {"issued after the sign-out", phoneGrant(1100), phoneToken, {"status peer-login take len=13"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the full list of take lines, so those of the case before must be
        // gone.
        QFile::remove(env.tracePath());
        client->writeHold(1000);
        phone.setGrant(c.grant);
        runTask(client->syncPass());
        runTask(client->syncPass());
        EXPECT_EQ(settings.accountToken, c.expectedToken);
        EXPECT_EQ(loginTrace().filter("take"), c.expectedTrace);
    }
}

TEST_F(PeerLoginTest, ATakenLoginIsSavedWithThePhonesIssueTimeAndClearsTheHold)
{
    client->writeHold(1000);
    ASSERT_EQ(holdFiles(), 3);
    phone.setGrant(phoneGrant(1100));
    runTask(client->syncPass());
    EXPECT_EQ(settings.accountToken, phoneToken);
    EXPECT_TRUE(settings.signedIn);
    EXPECT_EQ(settings.accountEmail, "kid@x.cn");
    EXPECT_EQ(status, QStringList{"已登录"});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(holdFiles(), 0);
    // Reads the login back from the saved session: the issue time is the phone's 1100, not the
    // moment it was taken.
    const SavedLogin saved = runTask(account->loadSession());
    EXPECT_EQ(saved.token, phoneToken);
    EXPECT_EQ(saved.issuedAt, 1100);
}

TEST_F(PeerLoginTest, NothingChangesWhenBothOrNeitherAreSignedIn)
{
    struct Case {
        const char *name;
        bool deskSignedIn;
        PeerLogin::Grant phone;
    };
    const Case cases[] = {
        {"different tokens on both", true, phoneGrant(2000)},
        {"both signed out", false, PeerLogin::Grant::empty()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Signs the desk out in the settings, so that the first case does not leak into the
        // second.
        settings = {};
        if (c.deskSignedIn)
            signInDesk(500);
        phone.setGrant(c.phone);
        runTask(client->syncPass());
        EXPECT_EQ(settings.accountToken, c.deskSignedIn ? deskToken : QString());
        EXPECT_EQ(phone.grant(), c.phone);
        EXPECT_TRUE(loginTrace().isEmpty());
    }
}

// No hold is written here, so even an issue time of 10 is new enough. The token is taken, but a
// phone number in the email field does not replace the desk's address.
TEST_F(PeerLoginTest, APhoneEmailWithoutAtKeepsTheDesksEmail)
{
    settings.accountEmail = "mine@x.cn";
    phone.setGrant(phoneGrant(10, "13812345678"));
    runTask(client->syncPass());
    EXPECT_EQ(settings.accountToken, phoneToken);
    EXPECT_EQ(settings.accountEmail, "mine@x.cn");
}

// The fake phone is still plugged in by cable from SetUp, yet adb serves a network serial, a host
// with a port. Neither a pass nor a fresh sign-in may then send the phone a single request.
TEST_F(PeerLoginTest, NoTokenCrossesToAPhoneOnWirelessDebugging)
{
    adb.adbDeviceUp = true;
    adb.servingSerial = "10.0.0.7:5555";
    adb.connectedSerials = {adb.servingSerial};
    signInDesk(500);
    runTask(client->syncPass());
    runTask(client->noteLogin(deskToken, "desk@x.cn"));
    EXPECT_EQ(phoneRequests(), 0);
    EXPECT_EQ(phone.grant(), PeerLogin::Grant::empty());
}

TEST_F(PeerLoginTest, ALocalSignInClearsTheHoldAndPushesAtOnce)
{
    client->writeHold(1000);
    runTask(client->noteLogin("  short ", "a@b.cn"));
    EXPECT_EQ(holdFiles(), 3) << "a token under 8 characters is ignored";
    // The token is trimmed, and the email is trimmed and lowercased, before they are pushed. No
    // sync pass is run here: noting the login sends it by itself.
    runTask(client->noteLogin(" " + deskToken + "\n", " Desk@X.cn "));
    EXPECT_EQ(holdFiles(), 0);
    EXPECT_EQ(phone.grant().token, deskToken);
    EXPECT_EQ(phone.grant().email, "desk@x.cn");
    EXPECT_GT(phone.grant().issuedAt, 0);
}

TEST_F(PeerLoginTest, TheHoldIsTheLargestNumberOverItsThreeFolders)
{
    const QStringList paths = client->holdPaths();
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0], QDir(env.rodazaHome()).filePath("peer_login_hold.json"));
    EXPECT_EQ(paths[1], QDir(env.home()).filePath(".rodaza/peer_login_hold.json"));
    EXPECT_EQ(paths[2], QDir(env.root()).filePath("third/peer_login_hold.json"));
    EXPECT_EQ(client->readHold(), 0);
    // The fraction is dropped, so 200.7 reads as 200, which wins over the 100 in the first folder.
    // Once the 200.7 is replaced by a text, the 100 is the largest number left.
    env.writeFile("third/peer_login_hold.json", R"({"hold_at":200.7})");
    QDir().mkpath(QFileInfo(paths[0]).absolutePath());
    QFile f(paths[0]);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"hold_at":100})");
    f.close();
    EXPECT_EQ(client->readHold(), 200);
    env.writeFile("third/peer_login_hold.json", R"({"hold_at":"900"})");
    EXPECT_EQ(client->readHold(), 100) << "a text counts as no hold";

    // With the session file in the service's own home, the third folder is the same as the first,
    // and the list holds it once.
    env.set("RODAZA_ACCOUNT_SESSION", env.rodazaHome() + "/account_session.json");
    make();
    EXPECT_EQ(client->holdPaths().size(), 2) << "the service data root is written once";
}

TEST_F(PeerLoginTest, TurnedOffByTheEnvironmentNoPassRuns)
{
    env.set("RODAZA_PEER_LOGIN", "0");
    // The switch is read from the environment given to the client, so it takes effect only after
    // this rebuild. The desk is signed in to give a pass something to push.
    make();
    signInDesk(500);
    client->start();
    runTask(client->syncPass());
    EXPECT_EQ(phoneRequests(), 0);
}
