/*
 * Runs the device list client against a private usbmuxd started for the test, and skips when that
 * daemon cannot run.
 */
#include "Mux/USBMuxList.h"
#include "Support/Printers.h"
#include "Support/PrivateUsbmuxd.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(LauncherRealUsbmuxd, ListsNoDeviceAndRefusesAMadeUpOne)
{
    TestEnvironment env;
    PrivateUsbmuxd daemon;
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();
    USBMuxList mux;
    mux.socketPath = daemon.socketPath();
    EXPECT_EQ(mux.listDevices(), QList<MuxDeviceRow>());
    // The list is empty, so an id it does not hold must come back as missing.
    EXPECT_EQ(mux.sight("00008120-001A2B3C4D5E6F70"), DeviceSight::missing());
    // The daemon answers the Connect itself, with a refusal rather than silence.
    const auto number = mux.connectNumber(424242, 28284);
    ASSERT_TRUE(number.has_value()) << "the daemon gave no answer";
    // In the usbmux protocol a result of 0 means connected.
    EXPECT_NE(*number, 0);
    RecordProperty("connect_number", int(*number));
    EXPECT_FALSE(mux.canConnect("00008120-001A2B3C4D5E6F70", 28284));
}
