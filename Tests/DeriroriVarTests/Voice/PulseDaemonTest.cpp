/*
 * Starts a private sound daemon with made-up devices and asks it through pactl what it serves.
 * While the object lives, PULSE_SERVER of this process points at it, and its destruction puts the
 * old value back. A device name it cannot pass on leaves it not running, with a reason to read.
 */
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// name -> description of every sink the daemon lists.
QMap<QString, QString> sinks(const PulseDaemon &pulse)
{
    // Sorted by name, so comparisons do not depend on the order of the listing. A failed pactl
    // call gives an empty map.
    QMap<QString, QString> out;
    const auto listing = pulse.pactl({"-f", "json", "list", "sinks"});
    for (const QJsonValue &v : QJsonDocument::fromJson(listing.value_or(QString()).toUtf8()).array())
        out.insert(v["name"].toString(), v["properties"]["device.description"].toString());
    return out;
}

} // namespace

TEST(PulseDaemon, ServesItsOwnSinksAndPointsThisProcessAtItOnlyWhileItLives)
{
    TestEnvironment env;
    // Set before the daemon starts, so there is an earlier value to restore.
    env.set("PULSE_SERVER", "unix:/nonexistent/before");
    {
        PulseDaemon pulse({.sinks = {{"speakers", "Built-in Audio Analog Stereo", {{"device.bus", "pci"}}},
                                     {"hdmi-out", "HDMI / DisplayPort 1 Output"}},
                           .source = PulseDaemon::Device{"desk-mic", "USB Mic"},
                           .defaultSink = "hdmi-out"});
        // A machine that cannot run the daemon skips the test, with the reason shown.
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();

        EXPECT_EQ(qEnvironmentVariable("PULSE_SERVER"), pulse.server());
        EXPECT_TRUE(pulse.server().startsWith("unix:" + QDir::tempPath())) << pulse.server().toStdString();
        EXPECT_EQ(sinks(pulse), (QMap<QString, QString>{{"speakers", "Built-in Audio Analog Stereo"},
                                                          {"hdmi-out", "HDMI / DisplayPort 1 Output"}}));
        EXPECT_EQ(pulse.defaultSink(), "hdmi-out");
        EXPECT_TRUE(pulse.pactl({"list", "short", "sources"}).value_or(QString()).contains("desk-mic"));
        const auto props = pulse.pactl({"-f", "json", "list", "sinks"}).value_or(QString());
        EXPECT_TRUE(props.contains(R"("device.bus":"pci")")) << props.toStdString();

        // Devices can also be added while the daemon runs, and show up in the next listing.
        EXPECT_TRUE(pulse.addSink({"headset", "Bluetooth Headset", {{"device.bus", "bluetooth"}}}));
        EXPECT_EQ(sinks(pulse).value("headset"), "Bluetooth Headset");
        EXPECT_FALSE(pulse.addSink({"quoted", "it's"})) << "a quote would break the module arguments";
        EXPECT_EQ(pulse.pactl({"no-such-command"}), std::nullopt);
    }
    // Checked after the block, once the destructor has run.
    EXPECT_EQ(qEnvironmentVariable("PULSE_SERVER"), "unix:/nonexistent/before");
    EXPECT_FALSE(qEnvironmentVariableIsSet("PULSE_CLIENTCONFIG"));
}

TEST(PulseDaemon, RefusesADeviceNameItCannotPassAndSaysWhy)
{
    PulseDaemon pulse({.sinks = {{"two words", "Speakers"}}});
    EXPECT_FALSE(pulse.isRunning());
    EXPECT_TRUE(pulse.whyNot().contains("two words")) << pulse.whyNot().toStdString();
    // Asking a daemon that never started gives no answer.
    EXPECT_EQ(pulse.pactl({"info"}), std::nullopt);
}
