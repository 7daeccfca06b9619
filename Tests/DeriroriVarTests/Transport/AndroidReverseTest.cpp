/*
 * Runs AndroidReverse against a stub adb and checks the adb commands it issues, in order, along
 * with the state it reports. The fixture ties together the stub, the saved phone pick and a list
 * of iPhone serials; a test sets its replies, builds the object with reverse() and calls
 * passNow(), after which calls and state can be compared at once. Tests that rely on background
 * passes wait with runUntil instead. The two tests outside the fixture cover the static socket and
 * address helpers and a run with the adb found on PATH.
 */
#include "ToolStubs.h"
#include "Support/ChildProcess.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Transport/AndroidReverse.h"
#include "Transport/PhonePick.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The full set-up for one phone: two reverse mappings, then three forwards. The tests compare
// whole call lists, so the order here is part of what they check.
const QStringList mappingCalls(const QString &serial)
{
    return {"-s " + serial + " reverse tcp:47210 tcp:47210", "-s " + serial + " reverse tcp:47211 tcp:47211",
            "-s " + serial + " forward tcp:38284 tcp:28284", "-s " + serial + " forward tcp:38280 tcp:28280",
            "-s " + serial + " forward tcp:38288 tcp:28288"};
}

// What "adb forward --list" prints with all three forwards standing: serial, port on this
// computer, port on the phone. Leaving one line out makes a pass set everything up again.
const QByteArray allForwards = "R58M tcp:38284 tcp:28284\nR58M tcp:38280 tcp:28280\nR58M tcp:38288 tcp:28288\n";
const QByteArray bothReverses = "UsbFfs tcp:47210 tcp:47210\nUsbFfs tcp:47211 tcp:47211\n";

class AndroidReverseFixture : public ::testing::Test {
protected:
    // Each call replaces the previous object, so a reference from an earlier call must not be used
    // afterwards. Settings, pick and stub files carry over to the new one.
    AndroidReverse &reverse(int limitMs = 1500)
    {
        AndroidReverse::Config config;
        config.adb = stub.adb(limitMs);
        // Reads the list at the time it is asked, so an iPhone plugged in later is seen by the
        // next pass. The lock covers a call from a thread other than the test's.
        config.iphoneSerials = [this] {
            const std::lock_guard guard(iphonesLock);
            return iphones;
        };
        m_reverse = std::make_unique<AndroidReverse>(pick, config);
        return *m_reverse;
    }
    void plugIPhone(const QString &serial)
    {
        const std::lock_guard guard(iphonesLock);
        iphones << serial;
    }
    // One phone on the cable, its model readable, nothing mapped yet.
    void onePhone()
    {
        stub.reply({"devices"}, "List of devices attached\nR58M\tdevice\n");
        stub.reply({"-s", "R58M", "shell", "getprop", "ro.product.model"}, "Pixel 7\n");
    }

    // The order of these members matters: the stub writes into env's directory, and pick is built
    // on settings.
    TestEnvironment env;
    AdbStub stub{env};
    QSettings settings{env.root() + QStringLiteral("/desk.ini"), QSettings::IniFormat};
    PhonePick pick{settings};
    std::mutex iphonesLock;
    QStringList iphones;

private:
    // Declared last so that it is destroyed first, while the pick, lock and iPhone list it uses
    // still exist.
    std::unique_ptr<AndroidReverse> m_reverse;
};

} // namespace

// The first pass finds empty listings. It makes the 38284 forward on its own, ahead of the model
// and reverse lookups, and then again as part of the full set, which is why that call is expected
// twice.
TEST_F(AndroidReverseFixture, FirstPassMapsEveryPortThenOnlyListsWhileAllStand)
{
    onePhone();
    AndroidReverse &r = reverse();
    r.passNow();
    EXPECT_EQ(stub.calls(), QStringList({"devices", "forward --list", "-s R58M forward tcp:38284 tcp:28284",
                                         "-s R58M shell getprop ro.product.model", "-s R58M reverse --list"})
                                + mappingCalls("R58M"));
    EXPECT_EQ(linesOf(env.tracePath()), QStringList{"status android reverse 47210/47211 on R58M"});
    AndroidReverse::State expected;
    expected.hasScanned = true;
    expected.connectedSerials = {"R58M"};
    expected.presenceSerial = "R58M";
    expected.presenceForwardUp = true;
    expected.adbDeviceUp = true;
    expected.servingSerial = "R58M";
    expected.servingName = "Pixel 7";
    EXPECT_EQ(r.state(), expected);

    stub.reply({"forward", "--list"}, allForwards);
    stub.reply({"-s", "R58M", "reverse", "--list"}, bothReverses);
    stub.clearCalls();
    r.passNow();
    // With both listings complete there is no mapping call, and the model is not asked for again.
    EXPECT_EQ(stub.calls(), QStringList({"devices", "forward --list", "-s R58M reverse --list"}));

    // adb restarted and lost one forward: everything is set up again.
    stub.reply({"forward", "--list"}, "R58M tcp:38284 tcp:28284\nR58M tcp:38280 tcp:28280\n");
    stub.clearCalls();
    r.passNow();
    EXPECT_EQ(stub.calls(), QStringList({"devices", "forward --list", "-s R58M reverse --list"}) + mappingCalls("R58M"));
    // One line from the first pass and one from the third; the quiet pass between them adds none.
    EXPECT_EQ(linesOf(env.tracePath()).size(), 2);
}

TEST_F(AndroidReverseFixture, AnIPhonePluggedInTakesTheReverseMappingsAway)
{
    onePhone();
    AndroidReverse &r = reverse();
    r.passNow();
    stub.clearCalls();
    plugIPhone("IPH");
    r.passNow();
    const QStringList calls = stub.calls();
    // The stub still lists no forwards, so the 38284 forward is made again even though the Android
    // phone is no longer served. Only the reverse mappings are removed.
    EXPECT_EQ(calls, QStringList({"devices", "forward --list", "-s R58M forward tcp:38284 tcp:28284",
                                  "-s R58M reverse --remove tcp:47210", "-s R58M reverse --remove tcp:47211"}));
    EXPECT_EQ(linesOf(env.tracePath()).last(), QStringLiteral("status android reverse removed on R58M: the iPhone is the one to serve"));
    const AndroidReverse::State s = r.state();
    EXPECT_FALSE(s.adbDeviceUp);
    EXPECT_TRUE(s.servingSerial.isEmpty());
    EXPECT_TRUE(s.servingName.isEmpty());
    EXPECT_EQ(s.presenceSerial, QStringLiteral("R58M")) << "the presence forward stays";
    EXPECT_TRUE(s.presenceForwardUp);

    // Removed once; a quiet iPhone pass after that touches nothing.
    stub.reply({"forward", "--list"}, allForwards);
    stub.clearCalls();
    r.passNow();
    EXPECT_EQ(stub.calls(), QStringList({"devices", "forward --list"}));
}

// Serving and presence are decided separately. In the second case the iPhone is served, so no
// Android serial is, yet A still holds the presence forward.
TEST_F(AndroidReverseFixture, WhichPhoneIsServed)
{
    struct Case {
        const char *name;
        QByteArray devices;
        QStringList iphones;
        QString picked;
        QString serving;  // empty: no Android phone served
        QString presence; // empty: none
    };
    const Case cases[] = {
        {"the picked adb phone wins over an attached iPhone", "A\tdevice\n", {"IPH"}, "A", "A", "A"},
        {"nothing picked, an iPhone attached: the iPhone", "A\tdevice\n", {"IPH"}, "", "", "A"},
        {"two adb phones, nothing picked: the first", "A\tdevice\nB\tdevice\n", {}, "", "A", "A"},
        {"two adb phones, the second picked", "A\tdevice\nB\tdevice\n", {}, "B", "B", "B"},
        {"an unauthorized phone is neither", "A\tunauthorized\n", {}, "", "", ""},
        {"a picked phone that is gone: the first there", "A\tdevice\n", {}, "Z", "A", "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({"devices"}, c.devices);
        {
            const std::lock_guard guard(iphonesLock);
            iphones = c.iphones;
        }
        // Written straight into the settings under the key PhonePick uses, and rewritten for every
        // case so that the last pick does not carry over.
        settings.setValue(PhonePick::savedKey, c.picked);
        AndroidReverse &r = reverse();
        r.passNow();
        const AndroidReverse::State s = r.state();
        EXPECT_EQ(s.servingSerial, c.serving);
        EXPECT_EQ(s.adbDeviceUp, !c.serving.isEmpty());
        EXPECT_EQ(s.presenceSerial, c.presence);
        EXPECT_EQ(s.presenceForwardUp, !c.presence.isEmpty());
    }
}

// The model reply is broken on purpose: \xc3 opens a two-byte UTF-8 sequence, but \x28 cannot
// continue one. The literal is split after \x28 because the following "e" would otherwise be read
// as another hex digit. The name is expected to stay empty while the phone is still served.
TEST_F(AndroidReverseFixture, AnOverrunCallIsEndedAndCountsAsNoOutput)
{
    onePhone();
    stub.reply({"forward", "--list"}, allForwards);
    stub.reply({"-s", "R58M", "reverse", "--list"}, bothReverses);
    stub.hang({"forward", "--list"});
    // Bytes that are no UTF-8 count as no output too.
    stub.reply({"-s", "R58M", "shell", "getprop", "ro.product.model"}, "Pix\xc3\x28" "el\n");
    // The limit holds for every call: short enough to keep the test quick, long enough that the
    // calls that answer still do on a loaded machine.
    AndroidReverse &r = reverse(1500);
    QElapsedTimer t;
    t.start();
    r.passNow();
    r.passNow();
    // Two passes with one hanging call each cost about 2 x 1.5 s, so 20 s leaves room for a slow
    // machine and is still below a single full sleep.
    EXPECT_LT(t.elapsed(), 20000) << "each call ends at its limit, long before the stub's 30 s";
    // The forward listing it could not read makes each pass set everything up again.
    QStringList second = stub.calls();
    // The log holds both passes, and a pass begins with "devices"; cutting at the last one leaves
    // the second pass alone.
    second = second.mid(second.lastIndexOf(QStringLiteral("devices")));
    EXPECT_EQ(second, QStringList({"devices", "forward --list", "-s R58M forward tcp:38284 tcp:28284", "-s R58M reverse --list"})
                          + mappingCalls("R58M"));
    EXPECT_TRUE(r.state().adbDeviceUp);
    EXPECT_EQ(r.state().servingName, QString());
}

TEST_F(AndroidReverseFixture, WithoutAdbNoAndroidPhoneIsThere)
{
    AndroidReverse::Config config;
    // The lookup finds no adb at all. The scan must still count as done, or whoever waits for it
    // would never go on.
    config.adb = {[] { return std::optional<QString>(); }, 1000};
    AndroidReverse r(pick, config);
    r.ensureInitialScan();
    AndroidReverse::State expected;
    expected.hasScanned = true;
    EXPECT_EQ(r.state(), expected);
}

TEST_F(AndroidReverseFixture, StartPassesAtOnceAndKickQueuesAPass)
{
    onePhone();
    AndroidReverse::Config config;
    config.adb = stub.adb();
    // An hour keeps the timer out of the test, so a second "devices" call can only come from the
    // kick.
    config.passEvery = std::chrono::hours(1);
    AndroidReverse r(pick, config);
    const auto devicesCalls = [&] { return stub.calls().count(QStringLiteral("devices")); };
    r.start();
    ASSERT_TRUE(runUntil([&] { return r.state().hasScanned; }));
    r.start(); // a second start adds no timer
    r.ensureInitialScan(); // already scanned: no pass
    EXPECT_EQ(devicesCalls(), 1);

    pick.addChangeListener([] {});
    pick.attach(&r);
    pick.setPicked(QStringLiteral("R58M")); // a change kicks a pass
    ASSERT_TRUE(runUntil([&] { return devicesCalls() == 2; }));
}

TEST_F(AndroidReverseFixture, WhatWaitsForTheFirstPassDoesNotHoldItsCallerAndRunsAfterIt)
{
    onePhone();
    stub.hold({"devices"}); // a cold adb server
    // The limit is far above the time the call is held, so it is release() and not the limit that
    // ends it.
    AndroidReverse &r = reverse(60000);
    const auto devicesCalls = [&] { return stub.calls().count(QStringLiteral("devices")); };
    std::mutex lock;
    QList<AndroidReverse::State> seen; // the state each waiter found
    // Runs on another thread for the first two waiters, hence the lock around the list.
    const auto note = [&] {
        const std::lock_guard guard(lock);
        seen << r.state();
    };
    const auto seenCount = [&] {
        const std::lock_guard guard(lock);
        return seen.size();
    };
    r.afterInitialScan(note);
    ASSERT_TRUE(runUntil([&] { return devicesCalls() == 1; }));
    r.afterInitialScan(note); // queued behind the first pass, which it does not repeat
    EXPECT_EQ(seenCount(), 0);
    EXPECT_FALSE(r.state().hasScanned);

    stub.release({"devices"});
    ASSERT_TRUE(runUntil([&] { return seenCount() == 2; }));
    // Read without the lock: both waiters have finished, and nothing is added until the call
    // further down.
    for (const AndroidReverse::State &s : seen) {
        EXPECT_TRUE(s.hasScanned);
        EXPECT_TRUE(s.adbDeviceUp);
    }
    EXPECT_EQ(devicesCalls(), 1);
    // Once scanned, it runs on the caller's thread before returning.
    r.afterInitialScan(note);
    // Checked without waiting, which holds only if the note ran before afterInitialScan returned.
    EXPECT_EQ(seenCount(), 3);
    EXPECT_EQ(devicesCalls(), 1);
}

// A forward listens on loopback even when adb reaches the phone over Wi-Fi, so the peer address
// alone does not prove a cable. Both must hold: a served serial that is not wireless, and a
// loopback peer.
TEST_F(AndroidReverseFixture, AWirelessPhoneIsNoCablePeer)
{
    struct Case {
        const char *name;
        QString serial;
        QString peer;
        bool cable;
    };
    const Case cases[] = {
        {"cable phone through the loopback forward", "R58M", "127.0.0.1", true},
        {"cable phone, IPv6 loopback", "R58M", "::1", true},
        {"wireless debugging, address and port", "10.0.0.7:5555", "127.0.0.1", false},
        {"wireless debugging, service name", "adb-R58M._adb-tls-connect._tcp", "127.0.0.1", false},
        {"a Wi-Fi peer", "R58M", "192.168.1.20", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({"devices"}, c.serial.toUtf8() + "\tdevice\n");
        AndroidReverse &r = reverse();
        r.passNow();
        // Makes sure a false result below comes from the serial or the peer, not from having no
        // phone.
        ASSERT_TRUE(r.state().adbDeviceUp);
        EXPECT_EQ(r.state().servesCablePhone(), !PhonePick::isWireless(c.serial));
        EXPECT_EQ(r.cablePeer(QHostAddress(c.peer)), c.cable);
    }
}

TEST(AndroidReverseStatics, DialAndLoopback)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // On success the caller owns the returned descriptor and has to close it.
    const auto open = AndroidReverse::dial(server.serverPort());
    ASSERT_TRUE(open);
    ::close(*open);
    // Taken before close(), since a server that is not listening reports port 0.
    const quint16 unused = server.serverPort();
    server.close();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(AndroidReverse::dial(unused), std::nullopt);
    EXPECT_LT(t.elapsed(), 800);

    struct Case {
        const char *host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true}, {"127.8.9.10", true}, {"localhost", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
        {"192.168.1.20", false}, {"::ffff:192.168.1.20", false}, {"fe80::1", false}, {"::", false},
        {"128.0.0.1", false}, {"localhost.example", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(AndroidReverse::isLoopback(QString::fromLatin1(c.host)), c.loopback);
    }
}

// Debian's adb with no phone: a pass finds nobody and the scan lists nothing.
TEST(AndroidReverseRealAdb, NoPhoneAttached)
{
    TestEnvironment env; // adb keeps its keys under HOME
    const QString adb = QStandardPaths::findExecutable(QStringLiteral("adb"));
    ASSERT_FALSE(adb.isEmpty()) << "adb is part of the set-up list";
    // A server of our own, so no other adb user is disturbed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Has to be set before the first adb call, because that call starts the server. The closing
    // kill-server reaches the same server through it.
    env.set("ANDROID_ADB_SERVER_PORT", QString::number(probe.serverPort()));
    // The probe only served to find a free port; adb's server cannot bind it until the probe lets
    // go.
    probe.close();

    QSettings settings(env.root() + QStringLiteral("/desk.ini"), QSettings::IniFormat);
    PhonePick pick(settings);
    AndroidReverse::Config config;
    config.adb = AndroidAdb::system();
    AndroidReverse r(pick, config);
    r.passNow();
    const AndroidReverse::State s = r.state();
    EXPECT_TRUE(s.hasScanned);
    EXPECT_TRUE(s.connectedSerials.isEmpty());
    EXPECT_FALSE(s.adbDeviceUp);
    EXPECT_FALSE(s.presenceForwardUp);
    EXPECT_EQ(PhonePick::scan(AndroidAdb::system(), {}), QList<PhonePick::Phone>());
    (void)ChildProcess::run(adb, {QStringLiteral("kill-server")}, 5000);
}
