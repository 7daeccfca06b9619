/*
 * Checks how attached phones are found, merged into one list and picked from. The static rules are
 * run first as tables: reading adb's listing, choosing a serial, telling wireless from cable and
 * dropping doubles. The scan tests then put these rules together over an adb stub, with the iPhone
 * serials handed in by the caller. The last two tests work on a PhonePick over an ini file, where
 * a saved pick, an override for the session and the change listener meet, and where a saved
 * Android pick sets off an adb pass.
 */
#include "ToolStubs.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Transport/AndroidReverse.h"
#include "Transport/PhonePick.h"

#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using Phone = PhonePick::Phone;

// The serial doubles as the name, since merging does not look at labels. Empty hardware means the
// phone's own serial number is not known.
Phone android(const QString &serial, const QString &hardware = {})
{
    return {serial, QStringLiteral("android"), serial, hardware};
}

class PhonePickFixture : public ::testing::Test {
protected:
    TestEnvironment env;
    QSettings settings{env.root() + QStringLiteral("/desk.ini"), QSettings::IniFormat};
    PhonePick pick{settings};
};

} // namespace

TEST(PhonePickRules, AdbSerialsAreTheReadyPhonesInAdbsOrder)
{
    struct Case {
        const char *name;
        QString output;
        QStringList serials;
    };
    // A line counts when its pieces between tabs, empty ones dropped, are a serial and exactly
    // "device". "A\t\tdevice" gives A and device and is taken; "A\tdevice product:x model:y" has
    // more than "device" after the serial and is not.
    const Case cases[] = {
        {"heading, cable, wireless, unauthorized",
         "List of devices attached\nR58M12\tdevice\n10.0.0.7:5555\tdevice\nZX1\tunauthorized\n\n",
         {"R58M12", "10.0.0.7:5555"}},
        {"offline and no permissions are not offered", "A\toffline\nB\tno permissions\nC\tdevice\n", {"C"}},
        {"a long listing line has more pieces", "A\tdevice product:x model:y\n", {}},
        {"blanks are not the separator", "A device\n", {}},
        {"empty pieces between tabs are dropped", "A\t\tdevice\n", {"A"}},
        {"nothing attached", "List of devices attached\n\n", {}},
        {"no output", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhonePick::adbSerials(c.output), c.serials);
    }
}

TEST(PhonePickRules, ChooseAndWireless)
{
    // The wish is honoured only if that phone is attached; otherwise the first phone is taken, and
    // with no phones there is nothing to choose, whatever was wished for.
    EXPECT_EQ(PhonePick::choose({}, QStringLiteral("A")), std::nullopt);
    EXPECT_EQ(PhonePick::choose({"A", "B"}, QStringLiteral("B")), QStringLiteral("B"));
    EXPECT_EQ(PhonePick::choose({"A", "B"}, QStringLiteral("Z")), QStringLiteral("A"));
    EXPECT_EQ(PhonePick::choose({"A", "B"}, QString()), QStringLiteral("A"));

    EXPECT_TRUE(PhonePick::isWireless(QStringLiteral("10.0.0.7:5555")));
    EXPECT_TRUE(PhonePick::isWireless(QStringLiteral("adb-R58M-x._adb-tls-connect._tcp")));
    EXPECT_FALSE(PhonePick::isWireless(QStringLiteral("R58M12")));
    // The dash in an iPhone serial must not make it look like one of the wireless names above.
    EXPECT_FALSE(PhonePick::isWireless(QStringLiteral("00008110-001A2B3C4D5E")));
}

TEST(PhonePickRules, MergePutsCableFirstAndKeepsOnePerPhone)
{
    const Phone cable = android(QStringLiteral("R58M"), QStringLiteral("HW1"));
    const Phone wireless = android(QStringLiteral("adb-R58M._adb-tls-connect._tcp"), QStringLiteral("HW1"));
    const Phone bareA = android(QStringLiteral("A"));
    const Phone bareB = android(QStringLiteral("B"));
    const Phone otherWireless = android(QStringLiteral("10.0.0.9:5555"), QStringLiteral("HW9"));
    struct Case {
        const char *name;
        QList<Phone> in;
        QList<Phone> out;
    };
    // Phones are the same when their hardware matches, and the serial stands in when hardware is
    // empty; otherwise A and B, both empty, would fall together into one. In the third case the
    // wireless phone moves from first to last while B stays before A, so the order within each
    // group is kept.
    const Case cases[] = {
        {"one phone seen twice keeps its cable entry though listed second", {wireless, cable}, {cable}},
        {"empty hardware keys by serial", {bareA, bareB}, {bareA, bareB}},
        {"wireless goes behind cable, order otherwise kept", {otherWireless, bareB, bareA}, {bareB, bareA, otherWireless}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhonePick::merge(c.in), c.out);
    }
}

TEST_F(PhonePickFixture, ScanNamesAdbPhonesThenIPhones)
{
    AdbStub stub(env);
    // The first phone is listed twice, with its wireless entry ahead of the cable one, so simply
    // keeping the first entry seen would give the wrong row.
    stub.reply({"devices"}, "List of devices attached\n"
                            "adb-R58M._adb-tls-connect._tcp\tdevice\n"
                            "R58M\tdevice\n"
                            "10.0.0.7:5555\tdevice\n"
                            "ZX1\tunauthorized\n");
    for (const char *serial : {"adb-R58M._adb-tls-connect._tcp", "R58M"}) {
        stub.reply({"-s", serial, "shell", "getprop", "ro.product.model"}, "小米 13\n");
        // The same number under both serials is what joins the two entries. The expected value is
        // plain HW1, so the carriage return has to be trimmed as well.
        stub.reply({"-s", serial, "shell", "getprop", "ro.serialno"}, "HW1\r\n");
    }
    // A model with broken bytes still shows; an unreadable one falls back.
    stub.reply({"-s", "10.0.0.7:5555", "shell", "getprop", "ro.product.model"}, "Mi\xff\xfe\n");

    // The empty serial gives no row, and ABCD, shorter than six characters, is shown whole.
    const QList<Phone> phones = PhonePick::scan(stub.adb(), {"00008110-001A2B3C4D5E", "ABCD", ""});
    // Cable phones of both kinds first, the wireless one behind them.
    const QList<Phone> expected = {
        {"R58M", "android", "小米 13 · 数据线", "HW1"},
        {"00008110-001A2B3C4D5E", "iphone", "iPhone · 数据线 · …3C4D5E", ""}, // the last 6 characters
        {"ABCD", "iphone", "iPhone · 数据线 · …ABCD", ""},
        {"10.0.0.7:5555", "android", "Mi\uFFFD\uFFFD · 无线", ""},
    };
    EXPECT_EQ(phones, expected);
    // An unauthorized phone is left out before the scan asks for models.
    EXPECT_FALSE(stub.calls().contains(QStringLiteral("-s ZX1 shell getprop ro.product.model")));
}

TEST_F(PhonePickFixture, ScanWithoutAdbOrWithAHangingAdbStillListsIPhones)
{
    // The finder returns nothing, which stands for a computer without adb; the iPhone must be
    // listed all the same.
    const AndroidAdb none{[] { return std::optional<QString>(); }, 1000};
    EXPECT_EQ(PhonePick::scan(none, {"IPH123"}),
              (QList<Phone>{{"IPH123", "iphone", "iPhone · 数据线 · …IPH123", ""}}));

    AdbStub stub(env);
    stub.hang({"devices"});
    QElapsedTimer t;
    t.start();
    // The limit is 300 and the bound below is far wider, so a slow machine does not fail the test.
    EXPECT_EQ(PhonePick::scan(stub.adb(300), {}), QList<Phone>());
    EXPECT_LT(t.elapsed(), 5000) << "the card's \"正在找…\" must end";
}

TEST_F(PhonePickFixture, SettingThePickNotifiesOnlyOnAChange)
{
    int notified = 0;
    pick.addChangeListener([&] { ++notified; });
    struct Step {
        const char *name;
        std::function<void()> act;
        int notifications;
        QString effective;
    };
    // The steps share one pick and build on each other, so their order matters. What counts is the
    // effective pick: in the last step A is already saved, but the effective pick goes from B back
    // to A, and that is a change.
    const Step steps[] = {
        {"first save", [&] { pick.setPicked(QStringLiteral("A")); }, 1, "A"},
        {"saving it again, no override", [&] { pick.setPicked(QStringLiteral("A")); }, 0, "A"},
        {"a phone asks for this desk", [&] { pick.setSessionOverride(QStringLiteral("B")); }, 1, "B"},
        {"the same override again", [&] { pick.setSessionOverride(QStringLiteral("B")); }, 0, "B"},
        {"saving the same pick drops the override", [&] { pick.setPicked(QStringLiteral("A")); }, 1, "A"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        notified = 0;
        s.act();
        EXPECT_EQ(notified, s.notifications);
        EXPECT_EQ(pick.effectivePick(), s.effective);
    }
    // The override B must not have reached the file, which still holds the saved A.
    EXPECT_EQ(QSettings(settings.fileName(), QSettings::IniFormat).value(PhonePick::savedKey).toString(), QStringLiteral("A"));
}

TEST_F(PhonePickFixture, ASavedAndroidPickWinsOverAnIPhoneAtStartUp)
{
    AdbStub stub(env);
    stub.reply({"devices"}, "List of devices attached\nR58M\tdevice\n");
    AndroidReverse::Config config;
    config.adb = stub.adb();
    config.iphoneSerials = [] { return QStringList{"IPH"}; };
    AndroidReverse reverse(pick, config);
    pick.attach(&reverse);

    // The iPhone serial comes in as an argument, so this answer can be given without asking adb.
    EXPECT_EQ(pick.currentTarget({"IPH"}), PhoneLinkTarget::iphone("IPH")) << "nothing picked: the iPhone";
    EXPECT_TRUE(stub.calls().isEmpty()) << "no pick, no adb pass needed";

    // Written past the pick, which already exists, so currentTarget() has to read the setting when
    // it is called. No scan has run yet; the call itself must make one, or the plugged iPhone
    // would win merely because adb had not been asked.
    settings.setValue(PhonePick::savedKey, QStringLiteral("R58M"));
    EXPECT_EQ(pick.currentTarget({"IPH"}), PhoneLinkTarget::android("R58M"));
    EXPECT_TRUE(reverse.state().hasScanned);
    EXPECT_TRUE(reverse.state().adbDeviceUp);
}
