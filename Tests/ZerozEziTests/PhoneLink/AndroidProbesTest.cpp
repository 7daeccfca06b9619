/*
 * Checks the helpers that tell a plugged-in Android phone from other USB devices and choose the
 * advice to show. Shell scripts written on the spot stand in for system tools, and literal strings
 * for their output. The data path is captured text, then lines of the form "idVendor 0x…", then
 * the vendor test, then a hint that also weighs the device state adb reports. Failures along that
 * path appear as std::nullopt or as empty text. The last test runs the real adb and needs it
 * installed.
 */
#include "Guides/ConnectionGuide.h"
#include "PhoneLink/AndroidAdbChargeProbe.h"
#include "PhoneLink/AndroidLinkGuide.h"
#include "PhoneLink/AndroidUsbPresence.h"
#include "Support/ChildProcess.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
// Puts the shebang before the body, so callers pass only shell commands. setPermissions replaces
// the whole permission set, which is why owner read and write are listed beside execute.
QString script(TestEnvironment &te, const QString &name, const QByteArray &body)
{
    const QString path = te.writeFile(QStringLiteral("bin/") + name, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

TEST(AndroidProbes, CaptureRunsToolsWithATimeLimit)
{
    TestEnvironment te;
    // The final newline is part of the expected text: captured output is not trimmed.
    EXPECT_EQ(AndroidUsbPresence::captureCommand(script(te, "ok", "printf '题 ok\\n'\n"), {}, 5), QStringLiteral("题 ok\n"));
    // printf reuses its format for each argument, so every bar ends one argument. If "a b" were
    // split there would be four bars instead of three.
    EXPECT_EQ(AndroidUsbPresence::captureCommand(script(te, "args", "printf '%s|' \"$@\"\n"), {"a b", "$HOME", ";x"}, 5),
              QStringLiteral("a b|$HOME|;x|")); // arguments reach the tool untouched, no shell
    // Output from a tool that exits with a non-zero code is thrown away.
    EXPECT_EQ(AndroidUsbPresence::captureCommand(script(te, "fails", "echo output; exit 1\n"), {}, 5), std::nullopt);
    // Success without output also gives std::nullopt, so a caller cannot tell a silent tool from a
    // failed one.
    EXPECT_EQ(AndroidUsbPresence::captureCommand(script(te, "silent", "exit 0\n"), {}, 5), std::nullopt);
    // Bytes 0xFF and 0xFE cannot occur in UTF-8. The whole capture is refused rather than filled
    // with replacement characters.
    EXPECT_EQ(AndroidUsbPresence::captureCommand(script(te, "binary", "printf '\\377\\376'\n"), {}, 5), std::nullopt);
    EXPECT_EQ(AndroidUsbPresence::captureCommand(te.root() + QStringLiteral("/missing"), {}, 5), std::nullopt);

    // One that ignores the polite request is killed.
    const QString stubborn = script(te, "stubborn", "trap '' TERM\necho started\nwhile :; do sleep 0.05; done\n");
    QElapsedTimer t;
    t.start();
    // This limit is in milliseconds, while captureCommand takes seconds, hence 0.2 below. The 3000
    // ms bound leaves room for the wait between the polite request and the kill.
    const auto o = ChildProcess::run(stubborn, {}, 300);
    EXPECT_TRUE(o.timedOut);
    EXPECT_LT(t.elapsed(), 3000);
    // The script printed "started" before its time ran out, yet partial output is not returned.
    EXPECT_EQ(AndroidUsbPresence::captureCommand(stubborn, {}, 0.2), std::nullopt);
}

TEST(AndroidProbes, VendorTest)
{
    // Hex and decimal spellings of a vendor both count: 0x12D1 is 4817, the number in the next
    // check. Letter case matters neither in the key nor in the hex digits.
    EXPECT_TRUE(AndroidUsbPresence::containsAndroidVid(QStringLiteral("Vendor ID: 0x12D1  (Huawei)")));
    EXPECT_TRUE(AndroidUsbPresence::containsAndroidVid(QStringLiteral("\"IdVendor\" = 4817")));
    EXPECT_FALSE(AndroidUsbPresence::containsAndroidVid(QStringLiteral("Vendor ID: 0x05ac (Apple)")));
    EXPECT_FALSE(AndroidUsbPresence::containsAndroidVid(QString()));
    // Each device line is reduced to its vendor, the four digits before the colon, in the form
    // containsAndroidVid reads. The hub stays in the list, since choosing vendors is left to that
    // later test.
    EXPECT_EQ(AndroidUsbPresence::lsusbListing(QStringLiteral("Bus 001 Device 004: ID 18d1:4ee7 Google Inc.\nBus 002 Device 001: ID 1d6b:0003 hub\n")),
              QStringLiteral("idVendor 0x18d1\nidVendor 0x1d6b\n"));
}

TEST(AndroidProbes, SysfsListing)
{
    TestEnvironment te;
    te.writeFile(QStringLiteral("usb/1-1/idVendor"), "04e8\n");
    te.writeFile(QStringLiteral("usb/usb1/idVendor"), "1d6b\n");
    // An interface folder has no idVendor file, so the listing has to cope with entries that lack
    // one.
    te.writeFile(QStringLiteral("usb/1-0:1.0/bInterfaceClass"), "09\n");
    const QString listing = AndroidUsbPresence::sysfsListing(te.root() + QStringLiteral("/usb"));
    // Sysfs stores bare digits and a newline; the listing adds the 0x prefix. The checks use
    // contains because the order of folder entries is not part of the contract.
    EXPECT_TRUE(listing.contains(QStringLiteral("idVendor 0x04e8\n")));
    EXPECT_TRUE(listing.contains(QStringLiteral("idVendor 0x1d6b\n")));
    EXPECT_TRUE(AndroidUsbPresence::containsAndroidVid(listing));
    EXPECT_TRUE(AndroidUsbPresence::sysfsListing(te.root() + QStringLiteral("/none")).isEmpty());
}

TEST(AndroidProbes, AdbCandidatesAndDeviceList)
{
    const QStringList fixed = AndroidAdbChargeProbe::adbCandidates(QStringLiteral("/home/p"), QString(), QString());
    // Only the search path differs from the call above, so the extra entries come from it alone.
    // "/a::/b" has an empty part between its colons, which is dropped: two candidates are added,
    // not three, and they follow the fixed ones.
    const QStringList withPath = AndroidAdbChargeProbe::adbCandidates(QStringLiteral("/home/p"), QString(), QStringLiteral("/a::/b"));
    EXPECT_EQ(withPath.size(), fixed.size() + 2);
    EXPECT_EQ(withPath.mid(fixed.size()), (QStringList{"/a/adb", "/b/adb"}));
    EXPECT_TRUE(fixed.contains(QStringLiteral("/home/p/Android/Sdk/platform-tools/adb")));

    EXPECT_EQ(AndroidAdbChargeProbe::parseFirstDeviceState(QStringLiteral("List of devices attached\n\n")), std::nullopt);
    // The carriage return must not stick to the state, or comparisons with "unauthorized" would
    // fail.
    EXPECT_EQ(AndroidAdbChargeProbe::parseFirstDeviceState(QStringLiteral("List of devices attached\r\nR58M12ABC\tunauthorized\r\n")),
              QStringLiteral("unauthorized"));
    // The first device decides: A's "offline" is returned although B is ready.
    EXPECT_EQ(AndroidAdbChargeProbe::parseFirstDeviceState(QStringLiteral("List\nA offline\nB device product:x\n")),
              QStringLiteral("offline"));
    // Words part at any white space, an ideographic space too.
    EXPECT_EQ(AndroidAdbChargeProbe::parseFirstDeviceState(QStringLiteral("List of devices attached\nR58M12ABC\u3000device\n")),
              QStringLiteral("device"));
}

TEST(AndroidProbes, HintForAListing)
{
    // Without a listing, or with no Android vendor in it, there is no hint, whatever adb says
    // about a device.
    EXPECT_EQ(AndroidAdbChargeProbe::hintFor(std::nullopt, QStringLiteral("device"), {}), std::nullopt);
    EXPECT_EQ(AndroidAdbChargeProbe::hintFor(QStringLiteral("idVendor 0x05ac"), QStringLiteral("device"), {}), std::nullopt);
    EXPECT_EQ(AndroidAdbChargeProbe::hintFor(QStringLiteral("idVendor 0x2717"), QStringLiteral("offline"), QStringLiteral("Mi")),
              ConnectionGuide::text(QStringLiteral("replug"), QStringLiteral("Mi")));
    // A matching vendor without any adb state gets the general attached-mode hint, while "offline"
    // above leads to the replug text.
    EXPECT_EQ(AndroidAdbChargeProbe::hintFor(QStringLiteral("idVendor 0x2717"), std::nullopt, QString()),
              ConnectionGuide::attachedModeHint(QString()));
}

TEST(AndroidProbes, ChargeOnlySplit)
{
    const auto split = AndroidLinkGuide::chargeOnly(QStringLiteral("P60"));
    EXPECT_EQ(split.headline, QStringLiteral("手机（P60）已插在这台电脑上，但调试口还没出来。"));
    EXPECT_TRUE(split.detail.startsWith(QStringLiteral("华为、荣耀")));
    // The cut comes after the first "。", which stays in the headline. Text without one becomes all
    // headline, with an empty detail.
    EXPECT_EQ(AndroidLinkGuide::split(QStringLiteral("没有句号")), (AndroidLinkGuide::Split{QStringLiteral("没有句号"), QString()}));
    // Spaces and tabs around the detail are removed but a newline is kept, so " \t二\n " becomes
    // "二\n".
    EXPECT_EQ(AndroidLinkGuide::split(QStringLiteral("一。 \t二\n ")), (AndroidLinkGuide::Split{QStringLiteral("一。"), QStringLiteral("二\n")}));
}

// Debian's adb with no phone on the cable lists no device.
TEST(AndroidProbes, RealAdbWithNoPhone)
{
    const QString adb = QStandardPaths::findExecutable(QStringLiteral("adb"));
    ASSERT_FALSE(adb.isEmpty()) << "adb is part of the set-up list";
    TestEnvironment te; // adb keeps its keys under HOME
    // "adb devices" first starts a background server if none is running, hence the longer limit.
    // The kill-server call at the end stops that server.
    const auto out = AndroidUsbPresence::captureCommand(adb, {QStringLiteral("devices")}, 20);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->contains(QStringLiteral("List of devices attached")));
    EXPECT_EQ(AndroidAdbChargeProbe::parseFirstDeviceState(*out), std::nullopt);
    (void)ChildProcess::run(adb, {QStringLiteral("kill-server")}, 5000);
}
