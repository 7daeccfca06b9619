/*
 * Pins how battery reports from two device tools become a PhoneBatteryReading and then a short
 * line of text. parseADB reads "key: value" lines and needs a zero exit code; parseDevicectl reads
 * JSON and falls back to a line listing when the text is not valid JSON. Both give the unknown
 * reading when no usable level is found, whatever else the report holds. A last test drives the
 * cache of the finished line with a hand-moved clock.
 */
#include "PhoneLink/PhoneBatteryReading.h"
#include "PhoneLink/PhoneBatteryText.h"
#include "Support/Clock.h"
#include "Support/Printers.h"

#include <QFile>

#include <gtest/gtest.h>

// googletest finds this through argument-dependent lookup, so it must stay in the global namespace
// beside the type; inside the unnamed namespace below it would not be found.
void PrintTo(const PhoneBatteryReading &r, std::ostream *os)
{
    *os << "{known " << r.known << ", level " << r.level << ", charging " << r.charging << ", " << r.temperatureC << " C}";
}

namespace {

// A missing file records a failure but does not stop the test: the caller gets an empty string and
// will usually fail a second time. The file is opened without text mode, so CRLF line ends reach
// the parser unchanged.
QString fixture(const char *name)
{
    QFile file(QStringLiteral(VOZE_TEST_DATA_DIR "/fixtures/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return QString::fromUtf8(file.readAll());
}

// A temperature of 0 stands for a report that gave none.
PhoneBatteryReading known(int level, bool charging, double temperatureC = 0)
{
    return {true, level, charging, temperatureC};
}

const PhoneBatteryReading unknown = PhoneBatteryReading::unknown();

} // namespace

TEST(PhoneBatteryText, Line)
{
    // Temperature is rounded and shown from 1 degree up: 36.6 gives 37°C, 0.5 is left out. A level
    // of 0 is a real reading, while a negative one prints like an unknown phone even when known is
    // set.
    struct Case { const char *name; PhoneBatteryReading reading; QString line; };
    const Case cases[] = {
        {"level, charging and warm", known(85, true, 36.6), QStringLiteral("85% · 充电中 · 37°C")},
        {"empty and cold", known(0, false, 0.5), QStringLiteral("0%")},
        {"exactly one degree", known(40, false, 1), QStringLiteral("40% · 1°C")},
        {"unknown", unknown, QStringLiteral("未配置")},
        {"known but negative level", known(-3, true, 30), QStringLiteral("未配置")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reading.line(), c.line);
        // The reading's own line() and the free function must agree, so both are held to the same
        // text.
        EXPECT_EQ(PhoneBatteryText::format(c.reading.level, c.reading.charging, c.reading.temperatureC, c.reading.known),
                  c.line);
    }
}

TEST(PhoneBatteryText, RecordedReports)
{
    EXPECT_EQ(PhoneBatteryText::parseADB(fixture("dumpsys-battery-usb.txt"), 0), known(57, true, 31.2));
    EXPECT_EQ(PhoneBatteryText::parseADB(fixture("dumpsys-battery-crlf.txt"), 0), known(100, true, 28.6));
    // The same report that parsed above is discarded once the exit code is not zero.
    EXPECT_EQ(PhoneBatteryText::parseADB(fixture("dumpsys-battery-usb.txt"), 1), unknown);
    EXPECT_EQ(PhoneBatteryText::parseDevicectl(fixture("lockdown-battery.txt")), known(80, true));
    EXPECT_EQ(PhoneBatteryText::parseDevicectl(fixture("devicectl-details.json")), known(85, true, 30.5));
}

TEST(PhoneBatteryText, AdbLines)
{
    // Rows that stop early rely on these defaults: a clean exit and the unknown reading.
    struct Case { const char *name; QString output; qint32 exitCode = 0; PhoneBatteryReading expected = unknown; };
    // Temperature comes in tenths, so 312 means 31.2. Status 2, 5 or "Full" means charging, and a
    // later status line replaces an earlier one, but a powered line still turns charging on after
    // status 3. A level that is not a whole number is skipped and the earlier one kept: 61,
    // "sixty", 62.5 gives 61. Keys must match whole, so "battery level" is not "level".
    const Case cases[] = {
        {"failed run says anything", QStringLiteral("level: 57\nstatus: 2"), 1},
        {"killed run", QStringLiteral("level: 57"), -9},
        {"level, status 2, tenths", QStringLiteral("level: 57\nstatus: 2\ntemperature: 312"), 0, known(57, true, 31.2)},
        {"status 3 but USB powered", QStringLiteral("level: 40\nstatus: 3\nAC powered: false\nUSB powered: true"), 0,
         known(40, true)},
        {"full by word", QStringLiteral("level: 100\nstatus: Full"), 0, known(100, true)},
        {"status 5", QStringLiteral("level: 100\nstatus: 5"), 0, known(100, true)},
        {"later status replaces", QStringLiteral("level: 50\nstatus: 2\nstatus: 3"), 0, known(50, false)},
        {"wireless yes", QStringLiteral("level: 50\nWireless powered: yes"), 0, known(50, true)},
        {"no level line", QStringLiteral("status: 2\nUSB powered: true\ntemperature: 300")},
        {"level -1", QStringLiteral("level: -1\nstatus: 2")},
        {"bad level keeps the earlier one", QStringLiteral("level: 61\nlevel: sixty\nlevel: 62.5"), 0, known(61, false)},
        {"signed level", QStringLiteral("level: +42"), 0, known(42, false)},
        {"no blank after colon, tabs and NEL", QStringLiteral("\tlevel:33\u0085temperature:\t250 "), 0, known(33, false, 25)},
        {"line separators", QStringLiteral("level: 20\u2028AC powered: true\u2029temperature: 99"), 0, known(20, true, 9.9)},
        {"other keys ending in level", QStringLiteral("battery level: 12\nlevel: 13"), 0, known(13, false)},
        {"empty", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBatteryText::parseADB(c.output, c.exitCode), c.expected);
    }
}

TEST(PhoneBatteryText, DeviceToolJson)
{
    // Levels up to 1 are fractions, so 0.85 is 85 and 1 is 100; values below 0 or above 100 are
    // ignored without losing an earlier good one. The temperature unit is judged by size: 31 is
    // degrees, 305 and 455 are tenths, 1200 and 3050 are hundredths.
    struct Case { const char *name; QString report; PhoneBatteryReading expected = unknown; };
    // Charging can only be switched on: in the "false never clears" row, acPowered has set it and
    // isCharging false does not undo it. A key that mentions temperature never supplies a level,
    // even if it also contains "batteryLevel".
    const Case cases[] = {
        {"fraction and ischarging", QStringLiteral(R"({"batteryLevel": 0.85, "isCharging": true})"), known(85, true)},
        {"level 1 is full", QStringLiteral(R"({"batteryLevel": 1})"), known(100, false)},
        {"current capacity", QStringLiteral(R"({"BatteryCurrentCapacity": 100})"), known(100, false)},
        {"level over 100 ignored", QStringLiteral(R"({"BatteryCurrentCapacity": 150})")},
        {"negative level ignored", QStringLiteral(R"({"batteryLevel": -5})")},
        {"later bad level keeps earlier", QStringLiteral(R"({"a": {"batteryLevel": 40}, "b": {"batteryLevel": 150}})"),
         known(40, false)},
        {"half rounds away from zero", QStringLiteral(R"({"batteryPercent": 72.5})"), known(73, false)},
        {"text level", QStringLiteral(R"({"battery": {"level": "64"}})"), known(64, false)},
        {"text level with a blank", QStringLiteral(R"({"batteryLevel": " 64"})")},
        {"inf and nan do not stop", QStringLiteral(R"({"batteryLevel": "inf", "batteryPercent": "nan"})")},
        {"hundredths", QStringLiteral(R"({"batteryLevel": 50, "temperature": 3050})"), known(50, false, 30.5)},
        {"tenths", QStringLiteral(R"({"batteryLevel": 50, "temperature": 305})"), known(50, false, 30.5)},
        {"warm tenths are not hundredths", QStringLiteral(R"({"batteryLevel": 50, "temperature": 455})"),
         known(50, false, 45.5)},
        {"cool hundredths", QStringLiteral(R"({"batteryLevel": 50, "temperature": 1200})"), known(50, false, 12)},
        {"text temperature", QStringLiteral(R"({"batteryLevel": 50, "temperature": "36.5"})"), known(50, false, 36.5)},
        {"whole degrees", QStringLiteral(R"({"batteryLevel": 50, "temperature": 31})"), known(50, false, 31)},
        {"temperature path is never a level", QStringLiteral(R"({"batteryLevelTemperature": 40})")},
        {"charging by number 2", QStringLiteral(R"({"batteryLevel": 50, "externalConnected": 2})"), known(50, true)},
        {"charging by word", QStringLiteral(R"({"batteryLevel": 50, "usbPowered": "Yes"})"), known(50, true)},
        {"false never clears", QStringLiteral(R"({"acPowered": true, "batteryLevel": 50, "isCharging": false})"),
         known(50, true)},
        {"inside arrays", QStringLiteral(R"([{"x": [{"batteryLevel": 0.2}]}])"), known(20, false)},
        {"no pairs", QStringLiteral("[1, 2, 3]")},
        {"no level", QStringLiteral(R"({"isCharging": true})")},
        {"empty", QString()},
        {"blank", QStringLiteral(" \n\t ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBatteryText::parseDevicectl(c.report), c.expected);
    }
}

TEST(PhoneBatteryText, DeviceToolListing)
{
    // The listing differs from JSON on purpose-built rows: 120 is kept as it stands here, whereas
    // the JSON path ignores 150. Blanks around a key are dropped, but the key must then match
    // whole.
    struct Case { const char *name; QString report; PhoneBatteryReading expected = unknown; };
    const Case cases[] = {
        {"listing", QStringLiteral("BatteryCurrentCapacity: 80\nExternalConnected: true"), known(80, true)},
        {"broken JSON read as a listing", QStringLiteral("{ broken\nBatteryLevel: 45\nFullyCharged: 1"), known(45, true)},
        {"no upper bound here", QStringLiteral("BatteryLevel: 120"), known(120, false)},
        {"negative", QStringLiteral("BatteryLevel: -1\nBatteryIsCharging: true")},
        {"keys must match whole", QStringLiteral("MyBatteryLevel: 50\nBatteryLevelX: 50")},
        {"key with blanks", QStringLiteral("  BatteryLevel\t : 50"), known(50, false)},
        {"not truthy", QStringLiteral("BatteryLevel: 50\nBatteryIsCharging: no"), known(50, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneBatteryText::parseDevicectl(c.report), c.expected);
    }
}

TEST(PhoneBatteryCache, FreshForTwentySeconds)
{
    qint64 monotonicMs = 500'000;
    // The monotonic source is captured by reference, so changing monotonicMs moves the clock
    // without waiting. The wall clock returns a null time because elapsedMs() is all this test
    // reads.
    const Clock clock{[] { return QDateTime(); }, [&] { return monotonicMs; }};
    const auto seconds = [&] { return clock.elapsedMs() / 1000.0; };
    // Stored at 500.0 seconds, the moment from which the age is counted below.
    const PhoneBatteryCache cache{QStringLiteral("57% · 充电中"), seconds()};

    EXPECT_EQ(cache.freshLine(seconds()), QStringLiteral("57% · 充电中"));
    monotonicMs += 19'900;
    EXPECT_EQ(cache.freshLine(seconds()), QStringLiteral("57% · 充电中"));
    // The age is now exactly 20.0 seconds, and the limit itself already counts as stale.
    monotonicMs += 100;
    EXPECT_EQ(cache.freshLine(seconds()), std::nullopt);
    // A time before the moment of storing gives a negative age, which must not pass as fresh.
    monotonicMs = 499'999;
    EXPECT_EQ(cache.freshLine(seconds()), std::nullopt);
    EXPECT_EQ(PhoneBatteryCache::ttl, 20);
}
