/*
 * Runs DeskPresenceGreeter against fake phones and checks both directions of a greeting. The desk
 * tells each phone whether it serves another one, which the test reads back from the phone's
 * presence record, and a phone's reply may ask the desk to switch to it. A granted request appears
 * as PhonePick's session override, leaving the saved pick alone, with a status line for the user.
 * Phones and requests have to be set up before greet() runs.
 */
#include "TransportKit.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/DeskPresenceGreeter.h"
#include "Transport/PhonePick.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Both iPhones are reached at this device port; the fake usbmuxd maps it to a different local
// server for each of them.
constexpr quint16 greeterControlPort = 28284;

// Two USB iPhones behind the fake usbmuxd and an Android phone behind the adb forward, each
// a fake phone with its own presence record.
class DeskPresenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        usb = usbFor(daemon);
        DeskPresenceGreeter::Config c;
        // The state is read through a callback, so a test can plug or change the Android phone
        // after the greeter has been built.
        c.adbState = [this] { return adb; };
        c.iphonePort = greeterControlPort;
        c.androidPort = android.port();
        greeter = std::make_unique<DeskPresenceGreeter>(*usb, pick, c);
        greeter->onStatus = [this](const QString &line) { status.append(line); };
    }

    void plugIPhones()
    {
        daemon.plug({1, "IPHONE-AAAA", "USB", {{greeterControlPort, first.port()}}});
        daemon.plug({2, "IPHONE-BBBB", "USB", {{greeterControlPort, second.port()}}});
    }
    void plugAndroid(const QString &serial, const QString &name = {})
    {
        // The list is replaced, not extended, so one Android phone at most is connected at a time.
        adb.connectedSerials = {serial};
        adb.presenceSerial = serial;
        adb.presenceForwardUp = true;
        adb.servingName = name;
    }

    void greet()
    {
        greeter->greet();
        // Runs whatever the greeting queued for this thread before the test looks at the results.
        QCoreApplication::processEvents();
    }

    static std::optional<QString> busy(FakePhone &phone)
    {
        return phone.presence().busyNow(QDateTime::currentDateTimeUtc());
    }
    static void ask(FakePhone &phone, const char *mode) { phone.presence().ask(mode, QDateTime::currentDateTimeUtc()); }

    TestEnvironment env;
    QSettings settings{env.root() + "/settings.ini", QSettings::IniFormat};
    PhonePick pick{settings};
    FakeUsbmuxd daemon;
    FakePhone first;
    FakePhone second;
    FakePhone android;
    AndroidReverse::State adb;
    QStringList status;
    std::unique_ptr<USBMux> usb;
    // Declared last so that it is destroyed first, because it was built on usb and pick.
    std::unique_ptr<DeskPresenceGreeter> greeter;
};

} // namespace

TEST_F(DeskPresenceTest, EachPhoneHearsWhichPhoneTheDeskServes)
{
    plugIPhones();
    plugAndroid("R58M");
    greet();
    // Checked before the label, since a missing label alone would not tell a served phone from one
    // that was never greeted.
    EXPECT_TRUE(first.presence().seen(QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(busy(first), std::nullopt) << "the served phone hears an empty label";
    EXPECT_EQ(busy(second), "iPhone");
    EXPECT_EQ(busy(android), "iPhone");
    EXPECT_TRUE(status.isEmpty());
    EXPECT_EQ(pick.sessionOverride(), QString());
}

TEST_F(DeskPresenceTest, ANamelessServedAndroidPhoneIsCalledAnAndroidPhone)
{
    daemon.plug({1, "IPHONE-AAAA", "USB", {{greeterControlPort, first.port()}}});
    plugAndroid("R58M");
    // The saved pick wins over the iPhone on the cable, so now the iPhone is the one that hears a
    // busy label.
    pick.setPicked("R58M");
    greet();
    EXPECT_EQ(busy(first), "安卓手机");
    EXPECT_TRUE(android.presence().seen(QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(busy(android), std::nullopt);
}

TEST_F(DeskPresenceTest, ASecondIPhoneThatAsksIsServedForThisRunAndNamed)
{
    plugIPhones();
    ask(second, "master");
    greet();
    EXPECT_EQ(pick.sessionOverride(), "IPHONE-BBBB");
    EXPECT_EQ(pick.picked(), QString()) << "the saved pick is not touched";
    EXPECT_EQ(traceLines(env).filter("presence"),
              QStringList{"status presence: iPhone IPHONE-BBBB asked for master; serving it for this run (saved pick "
                          "unchanged)"});
    EXPECT_EQ(status, QStringList{"iPhone（…BBBB）请电脑换成它，正在切换…"});
}

TEST_F(DeskPresenceTest, OnlyACableOrChosenAndroidPhoneMayTakeOver)
{
    struct Case {
        const char *name;
        QString serial;
        QString picked;
        bool switches;
    };
    // A serial in the form of an address and port is a wireless connection. The cable case leaves
    // an override on R58M and the next case expects none, so the order also checks that an old
    // override does not linger.
    const Case cases[] = {
        {"cable", "R58M", {}, true},
        {"wireless, not chosen", "10.0.0.7:5555", {}, false},
        {"wireless, chosen", "10.0.0.7:5555", "10.0.0.7:5555", true},
    };
    daemon.plug({1, "IPHONE-AAAA", "USB", {{greeterControlPort, first.port()}}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pick.setPicked(c.picked);
        plugAndroid(c.serial, "Pixel 7");
        status.clear();
        ask(android, "camera");
        greet();
        EXPECT_EQ(pick.sessionOverride(), c.switches ? c.serial : QString());
        EXPECT_EQ(status.size(), c.switches ? 1 : 0);
    }
}

TEST_F(DeskPresenceTest, AReplyWithoutAUsableWantChangesNothing)
{
    plugIPhones();
    // This reply is well formed but wants "extended", which is no request to be served. It stays
    // in place for the second greeting, where the other iPhone answers with something that is not
    // JSON.
    second.server().route("GET", "/mode/presence", HttpResponse::json(200, R"({"ok":true,"want":"extended"})"));
    greet();
    first.server().route("GET", "/mode/presence", HttpResponse::text(200, "not json"));
    greet();
    EXPECT_EQ(pick.sessionOverride(), QString());
    EXPECT_TRUE(status.isEmpty());
}
