/*
 * Checks the launcher's decision rules as plain functions: whether a seen phone is the configured
 * one, and which action follows from the configuration, the sighting and three flags. No device,
 * file or clock takes part, so each table row is complete by itself. The rows leave out trailing
 * fields that keep their defaults, so changing a default in a Case changes the meaning of many
 * rows.
 */
#include "Rules/LauncherReducer.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

const QString udid = QStringLiteral("00008120-001A2B3C4D5E6F70");

TEST(LauncherReducer, IdsMatchFollowsThePairingRule)
{
    struct Case {
        const char *name;
        QString configured;
        QString seen;
        QString pair = QStringLiteral("ios-mac");
        bool expected = true;
    };
    // Under ios-mac, ids of 8 and 12 letters and digits are refused even when both sides are
    // equal, while 7 and 17 pass; the sample udid has 25 characters and a hyphen. The non-ASCII id
    // has 10 characters and would pass if only ASCII letters counted. Under android-mac the same
    // 12-character serial matches, but only with equal case. Blank ids on either side never match
    // here, and a configured id of only white space counts as blank.
    const Case cases[] = {
        {"trimmed and case ignored for an iPhone", udid + "\n", udid.toLower()},
        {"ios-windows ignores case too", udid, udid.toLower(), "ios-windows"},
        {"12 letters and digits look like Android", "R58M41ABCDEF", "R58M41ABCDEF", "ios-mac", false},
        {"8 letters and digits look like Android", "ABCD1234", "ABCD1234", "ios-mac", false},
        {"17 letters and digits are no Android serial", "ABCDEFGH123456789", "abcdefgh123456789"},
        {"7 letters and digits are no Android serial", "ABC1234", "abc1234"},
        {"non-ASCII letters count as letters", "ÄBCDEFGH12", "ÄBCDEFGH12", "ios-mac", false},
        {"android-mac needs equality", "R58M41ABCDEF", "R58M41ABCDEF", "android-mac"},
        {"android-mac minds case", "R58M41ABCDEF", "r58m41abcdef", "android-mac", false},
        {"android-windows minds case", "R58M41ABCDEF", "r58m41abcdef", "android-windows", false},
        {"an unknown pair ignores case", "R58M41ABCDEF", "r58m41abcdef", ""},
        {"blank configured id", "  \n", udid, "ios-mac", false},
        {"blank seen id", udid, "", "ios-mac", false},
        {"different ids", udid, "00008120-001A2B3C4D5E6F71", "ios-mac", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LauncherReducer::idsMatch(c.configured, c.seen, c.pair), c.expected);
    }
}

TEST(LauncherReducer, DecideTakesTheFirstRuleThatApplies)
{
    // The defaults describe the plain case: the right phone on USB, nothing running and no
    // cool-down, which opens the desk.
    struct Case {
        const char *name;
        LauncherConfig config;
        DeviceSight sight = DeviceSight::present(udid, "USB");
        bool deskRunning = false;
        bool cooldown = false;
        bool wantWake = false;
        LauncherAction expected = LauncherAction::OpenDesk;
    };
    LauncherConfig on;
    on.enabled = true;
    on.phone_id = udid;
    // Both blank and disabled, so the expected Guide shows which of the two rules is asked first.
    // With the order swapped the result would be Idle.
    LauncherConfig blankOff = on;
    blankOff.enabled = false;
    blankOff.phone_id = " \t\n";
    LauncherConfig off = on;
    off.enabled = false;
    LauncherConfig dev = on;
    dev.dev_launch = true;
    LauncherConfig devWindows = dev;
    devWindows.pair = "ios-windows";
    LauncherConfig devAndroid = dev;
    devAndroid.pair = "android-mac";
    // Connection words are compared without regard to case, as "OffLine" and "UNAUTHORIZED" show,
    // and both count as no peer although the id matches. WakePhoneDevicectl is expected in one
    // row, where dev_launch is on, a wake is wanted and the pair is ios-windows. With a wake
    // wanted but dev_launch off, the desk opens as usual.
    const Case cases[] = {
        {"phone attached, desk closed", on},
        {"blank id comes before disabled", blankOff, DeviceSight::missing(), false, false, false, LauncherAction::Guide},
        {"disabled", off, DeviceSight::present(udid, "USB"), false, false, false, LauncherAction::Idle},
        {"desk already runs", on, DeviceSight::present(udid, "USB"), true, false, false, LauncherAction::Idle},
        {"cool-down", on, DeviceSight::present(udid, "USB"), false, true, false, LauncherAction::Idle},
        {"not attached", on, DeviceSight::missing(), false, false, false, LauncherAction::NoPeer},
        {"offline in any case", on, DeviceSight::present(udid, "OffLine"), false, false, false, LauncherAction::NoPeer},
        {"unauthorized", on, DeviceSight::present(udid, "UNAUTHORIZED"), false, false, false, LauncherAction::NoPeer},
        {"a network phone still opens", on, DeviceSight::present(udid, "Network")},
        {"another phone", on, DeviceSight::present("00008120-FFFFFFFFFFFFFFFF", "USB"), false, false, false,
         LauncherAction::NoPeer},
        {"wake wanted, developer mode on iOS", devWindows, DeviceSight::present(udid, "USB"), false, false, true,
         LauncherAction::WakePhoneDevicectl},
        {"wake wanted, Android pair", devAndroid, DeviceSight::present(udid, "USB")},
        {"wake wanted without developer mode", on, DeviceSight::present(udid, "USB"), false, false, true},
        {"developer mode without a wake wanted", dev},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides go through toString, so a failure shows the names of the actions.
        EXPECT_EQ(toString(LauncherReducer::decide(c.config, c.deskRunning, c.sight, c.cooldown, c.wantWake)),
                  toString(c.expected));
    }
}

TEST(LauncherReducer, SightIsWrittenAsOncePrintsIt)
{
    // The text is fixed to the letter, labels and quotes included.
    EXPECT_EQ(DeviceSight::missing().describe(), "missing");
    EXPECT_EQ(DeviceSight::present(udid, "USB").describe(),
              "present(id: \"00008120-001A2B3C4D5E6F70\", connection: \"USB\")");
}

} // namespace
