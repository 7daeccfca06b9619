/*
 * Runs the client against a real usbmuxd process with no phone attached, and skips when that
 * process cannot be started. It reads the listing first at the level of a single exchange, then
 * through the public calls, and finally dials a device id that does not exist.
 */
#include "Support/Printers.h"
#include "Support/PrivateUsbmuxd.h"
#include "Support/TestEnvironment.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

TEST(RealUsbmuxd, ListsNoDeviceAndRefusesAMadeUpOne)
{
    TestEnvironment env;
    PrivateUsbmuxd daemon;
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();

    USBMux::Config config;
    config.socketPath = daemon.socketPath();
    USBMux usb(config);
    int noticed = 0;
    usb.onRefused = [&] { ++noticed; };

    // The daemon's own reply, read through the codec: an empty list, not a failed exchange.
    const auto fd = usb.unixSocket();
    ASSERT_TRUE(fd.has_value());
    // Done by hand because listMuxDevices gives an empty list for a failed exchange too; here a
    // missing reply and an empty one stay distinct.
    const auto reply = usb.roundTrip(*fd, MuxMessage::listDevices());
    ::close(*fd);
    ASSERT_TRUE(reply.has_value()) << "the daemon's reply was not read";
    EXPECT_EQ(MuxMessage::devices(*reply), QList<MuxDevice>());
    EXPECT_EQ(usb.listMuxDevices(), QList<MuxDevice>());
    EXPECT_EQ(usb.usbSerialNumber(), std::nullopt);

    EXPECT_EQ(usb.connect(424242, USBMux::videoPort, true), USBMux::Dial::refused());
    QFile trace(env.tracePath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray line = trace.readAll();
    EXPECT_TRUE(line.startsWith("status usb connect 47210 ")) << line.constData();
    // The exact refusal number is left open; the check is that one was read from the reply, -1
    // being the mark for none.
    EXPECT_FALSE(line.contains(" -1\n")) << "the daemon gave a number";
    QCoreApplication::processEvents();
    EXPECT_EQ(noticed, 1);
    // The listing is empty, so no serial can match and the quiet dial yields no descriptor.
    EXPECT_EQ(usb.dialQuiet(USBMux::controlPort, "00008101-000A"), std::nullopt);
}
