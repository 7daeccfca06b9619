/*
 * Pins how a phone app is launched from the desktop and how the attempt is judged and logged. A
 * launch request becomes an argument list for the device tool; the tool's exit status and output
 * are classified into a Kind, which then decides the next bundle, a retry and the text shown to
 * the user. Further tests fix when an automatic wake launches, taps or skips. The log tests write
 * real files under a TestEnvironment root and check line format, the size cap and file
 * permissions.
 */
#include "PhoneLink/PhoneAppLaunch.h"
#include "PhoneLink/PhoneWake.h"
#include "PhoneLink/PhoneWakeLog.h"
#include "Support/Files.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using PhoneWake::Kind;

TEST(PhoneAppLaunch, DeviceToolArguments)
{
    const QString d = QStringLiteral("D"), b = QStringLiteral("B");
    // The foreground launch carries a timeout and leaves a running app alone, as it has no
    // --terminate-existing.
    EXPECT_EQ(PhoneAppLaunch::devicectlArguments(d, b, PhoneAppLaunch::foreground()),
              (QStringList{"device", "--timeout", "20", "process", "launch", "--device", "D", "B"}));
    // The "--" must stand between the bundle and the app's own argument, so that the tool does not
    // read -RodazaMacDesk as one of its options.
    EXPECT_EQ(PhoneAppLaunch::devicectlArguments(d, b, PhoneAppLaunch::camera()),
              (QStringList{"device", "process", "launch", "--device", "D", "--terminate-existing", "--environment-variables",
                           R"({"RODAZA_MAC_DESK":"1"})", "B", "--", "-RodazaMacDesk"}));
    EXPECT_EQ(PhoneAppLaunch::devicectlArguments(d, b, {true, {}, {}}),
              (QStringList{"device", "process", "launch", "--device", "D", "--terminate-existing", "B"}));
    // Z is given before A, yet the expected JSON lists A first: keys come out sorted, which keeps
    // the argument list stable. The quote and the single backslash in the values must be escaped.
    const PhoneAppLaunch::Request odd{false, {{"Z", "\""}, {"A", "a\\b"}}, {}};
    EXPECT_EQ(PhoneAppLaunch::devicectlArguments(d, b, odd),
              (QStringList{"device", "process", "launch", "--device", "D", "--environment-variables",
                           R"({"A":"a\\b","Z":"\""})", "B"}));
    EXPECT_EQ(PhoneAppLaunch::master().arguments, QStringList{"-VornStartController"});
}

TEST(PhoneAppLaunch, MenuChoiceAndBoardHold)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // The last time must be strictly later than the one before it, so a choice whose two times are
    // equal has already lapsed.
    EXPECT_EQ(PhoneAppLaunch::menuChoice(QStringLiteral("master"), QStringLiteral("open"), now, now.addSecs(1)), QStringLiteral("master"));
    EXPECT_EQ(PhoneAppLaunch::menuChoice(QStringLiteral("master"), QStringLiteral("open"), now, now), std::nullopt);
    EXPECT_EQ(PhoneAppLaunch::menuChoice(QStringLiteral("home"), QStringLiteral("open"), now, now.addSecs(1)), std::nullopt);
    EXPECT_EQ(PhoneAppLaunch::menuChoice(QStringLiteral("camera"), QStringLiteral("closed"), now, now.addSecs(1)), std::nullopt);

    // The name is trimmed and compared without case, so "MASTER " is still the master and is not
    // held. A camera is held with no seconds given or at 1.9, and released at exactly 2.0. An
    // unknown name or a false first flag never holds.
    EXPECT_FALSE(PhoneAppLaunch::holdBoard(true, QStringLiteral("MASTER "), std::nullopt, true));
    EXPECT_TRUE(PhoneAppLaunch::holdBoard(true, QStringLiteral("camera"), std::nullopt, true));
    EXPECT_FALSE(PhoneAppLaunch::holdBoard(true, QStringLiteral("camera"), 2.0, true));
    EXPECT_TRUE(PhoneAppLaunch::holdBoard(true, QStringLiteral("camera"), 1.9, false));
    EXPECT_FALSE(PhoneAppLaunch::holdBoard(true, QStringLiteral("mystery"), std::nullopt, true));
    EXPECT_FALSE(PhoneAppLaunch::holdBoard(false, QStringLiteral("camera"), std::nullopt, true));
}

TEST(PhoneWake, DeviceArgument)
{
    // Exactly 24 hex digits, with or without the dash, become upper case with a dash after the
    // eighth. Other text, including 23 or 25 digits, is only trimmed, and blank input falls back
    // to the fixed device ID.
    struct Case { const char *name; QString serial, expected; };
    const Case cases[] = {
        {"24 hex digits", QStringLiteral("00008110001A2B3C4D5E6F70"), QStringLiteral("00008110-001A2B3C4D5E6F70")},
        {"lower case with dash", QStringLiteral(" 00008110-001a2b3c4d5e6f70 "), QStringLiteral("00008110-001A2B3C4D5E6F70")},
        {"not hex", QStringLiteral("  abc-xyz \n"), QStringLiteral("abc-xyz")},
        {"23 digits", QStringLiteral("00008110001A2B3C4D5E6F7"), QStringLiteral("00008110001A2B3C4D5E6F7")},
        {"25 digits", QStringLiteral("00008110001A2B3C4D5E6F701"), QStringLiteral("00008110001A2B3C4D5E6F701")},
        {"blank", QStringLiteral("  "), PhoneWake::fallbackCoreDeviceID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneWake::deviceArgument(c.serial), c.expected);
    }
}

TEST(PhoneWake, ClassifyRetryAndLines)
{
    // Status 0 wins whatever the output says. Otherwise the text is searched without regard to
    // case, and the order of the rules decides, not the position in the text: "developer mode …
    // app not installed" gives NotInstalled although the other phrase comes first.
    struct Case { const char *name; int status; QString output; Kind expected; };
    const Case cases[] = {
        {"success wins", 0, QStringLiteral("device is locked"), Kind::Ok},
        {"upper-case locked", 1, QStringLiteral("The device is LOCKED."), Kind::Locked},
        {"row order", 1, QStringLiteral("developer mode … app not installed"), Kind::NotInstalled},
        {"developer mode", 1, QStringLiteral("Developer Mode is disabled"), Kind::DeveloperMode},
        {"trust", 1, QStringLiteral("Please Trust This Computer"), Kind::NotTrusted},
        {"no device", 1, QStringLiteral("No devices found"), Kind::NotFound},
        {"tool missing", 127, QStringLiteral("xcrun: error: unable to find utility \"devicectl\""), Kind::DevicectlMissing},
        {"empty output", 1, QString(), Kind::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhoneWake::classify(c.status, c.output), c.expected);
    }
    // The fallback runs one way and once: a missing app moves from the current bundle to the
    // legacy one, and then stops. Other failures keep the bundle, since another one would not cure
    // a locked phone.
    EXPECT_EQ(PhoneWake::nextBundle(Kind::NotInstalled, PhoneWake::bundleID), PhoneWake::legacyBundleID);
    EXPECT_EQ(PhoneWake::nextBundle(Kind::NotInstalled, PhoneWake::legacyBundleID), std::nullopt);
    EXPECT_EQ(PhoneWake::nextBundle(Kind::Locked, PhoneWake::bundleID), std::nullopt);
    EXPECT_TRUE(PhoneWake::shouldRetry(Kind::Locked));
    EXPECT_TRUE(PhoneWake::shouldRetry(Kind::NotFound));
    EXPECT_FALSE(PhoneWake::shouldRetry(Kind::Failed));
    EXPECT_EQ(PhoneWake::userFacing(Kind::Ok, PhoneWake::legacyBundleID), QStringLiteral("已打开voze (配对版)（com.tamrel.zizivizo.phone）"));
    EXPECT_EQ(PhoneWake::userFacing(Kind::Ok, PhoneWake::bundleID), QStringLiteral("已打开voze（com.tamrel.rodaza）"));
    EXPECT_EQ(PhoneWake::userFacing(Kind::Locked, PhoneWake::legacyBundleID), QStringLiteral("请解锁 iPhone，解锁后会自动再试。要打开的是voze。"));
    // An unset preference allows the launch; only an explicit false forbids it.
    EXPECT_TRUE(PhoneWake::allowsLaunch(std::nullopt));
    EXPECT_FALSE(PhoneWake::allowsLaunch(false));
}

TEST(PhoneWake, AutomaticWake)
{
    using D = PhoneWake::AutomaticWake::Decision;
    // These rows set several conditions at once to fix which reason wins: "disabled" comes before
    // "link", and "link" before "running".
    EXPECT_EQ(PhoneWake::automaticWake(false, true, true, true, 9), (PhoneWake::AutomaticWake{D::Skip, "disabled"}));
    EXPECT_EQ(PhoneWake::automaticWake(true, true, false, true, 0), (PhoneWake::AutomaticWake{D::Skip, "link"}));
    EXPECT_EQ(PhoneWake::automaticWake(true, false, false, true, 0), (PhoneWake::AutomaticWake{D::Skip, "running"}));
    // The last argument tips the choice from launching at 2 to tapping at 3.
    EXPECT_EQ(PhoneWake::automaticWake(true, false, false, false, 2).decision, D::Launch);
    EXPECT_EQ(PhoneWake::automaticWake(true, false, false, false, 3).decision, D::Tap);
    EXPECT_TRUE(PhoneWake::shouldConnectWhenUSBAppears(true, false, false, QStringLiteral("cam:usb")));
    EXPECT_FALSE(PhoneWake::shouldConnectWhenUSBAppears(true, true, false, QStringLiteral("phone")));
    EXPECT_FALSE(PhoneWake::shouldConnectWhenUSBAppears(true, false, false, QStringLiteral("mac")));
    EXPECT_TRUE(PhoneWake::autoWakeStatus(true).startsWith(QStringLiteral("当前：开。")));
}

TEST(PhoneWakeLog, LinesAndFile)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC);
    // The tool output is 400 characters long, but the log line keeps only its first 300.
    const QString line = PhoneWakeLog::line(t, QStringLiteral("D"), Kind::Failed, QStringLiteral("唤醒失败。请看唤醒日志。"),
                                            QString(400, u'x'), PhoneWake::bundleID);
    EXPECT_EQ(line, QStringLiteral("2025-12-06T05:46:40Z | failed | D | com.tamrel.rodaza | 唤醒失败。请看唤醒日志。 | ") + QString(300, u'x'));
    // Output made only of line breaks leaves an empty last field, and its separator stays so that
    // the number of fields does not change.
    EXPECT_TRUE(PhoneWakeLog::line(t, {}, Kind::Ok, {}, QStringLiteral("\r\n\n"), {}).endsWith(QStringLiteral(" | ")));
    // Runs of whitespace shrink to one blank before cutting, which keeps an entry on one line. The
    // limit counts characters and not UTF-8 bytes: 2 keeps both Chinese characters of the next
    // case, though they take six bytes.
    EXPECT_EQ(PhoneWakeLog::clip(QStringLiteral(" a\r\n  b\tc "), 80), QStringLiteral("a b c"));
    EXPECT_EQ(PhoneWakeLog::clip(QStringLiteral("题目题目"), 2), QStringLiteral("题目"));

    TestEnvironment te;
    // Must be set before fileURL() is asked, so that the log lands under the test's own root.
    te.set("XDG_STATE_HOME", te.root() + QStringLiteral("/state"));
    EXPECT_EQ(PhoneWakeLog::fileURL(), te.root() + QStringLiteral("/state/voze/wake.log"));
    ASSERT_TRUE(PhoneWakeLog::append(QStringLiteral("one"), PhoneWakeLog::fileURL()));
    ASSERT_TRUE(PhoneWakeLog::append(QStringLiteral("two"), PhoneWakeLog::fileURL()));
    EXPECT_EQ(Files::readAll(PhoneWakeLog::fileURL()).bytes, QByteArray("one\ntwo\n"));
}

// A wake log at its cap: the next line pushes out the oldest lines, whole.
TEST(PhoneWakeLog, KeepsTheNewestMegabyte)
{
    TestEnvironment te;
    const QString path = te.root() + QStringLiteral("/state/voze/wake.log");
    const QByteArray old = QByteArray(99, 'o') + '\n';
    // One line fewer than the cap could hold, which leaves 100 to 199 bytes for the first line.
    const QByteArray rest = old.repeated(PhoneWakeLog::capBytes / old.size() - 1);
    // The 6 counts the five letters of "first" and the newline, so that both parts together match
    // the cap exactly.
    const QByteArray first = "first" + QByteArray(PhoneWakeLog::capBytes - rest.size() - 6, '-') + '\n';
    ASSERT_TRUE(Files::writeAtomically(path, first + rest));
    ASSERT_EQ(QFileInfo(path).size(), PhoneWakeLog::capBytes); // full to the byte

    ASSERT_TRUE(PhoneWakeLog::append(QStringLiteral("2025-12-06T05:46:40Z | ok | D"), path));
    const QByteArray after = Files::readAll(path).bytes;
    EXPECT_LE(after.size(), PhoneWakeLog::capBytes);
    // The new entry takes 30 bytes with its newline. Dropping the first line, at least 100 bytes
    // long, therefore makes enough room.
    EXPECT_FALSE(after.contains("first"));
    // Starting with a complete old line shows that the cut fell on a line boundary.
    EXPECT_TRUE(after.startsWith(old));
    EXPECT_TRUE(after.endsWith(old + "2025-12-06T05:46:40Z | ok | D\n"));
    // Checked after the trim, so the trimmed log must not be readable by group or others either.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}
