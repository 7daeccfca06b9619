/*
 * Checks which instruction a user sees while connecting a phone, from the known link facts to the
 * final Chinese text. ConnectionGuide::step turns the facts into a short step key, text turns the
 * key and phone model into a sentence, and attachedHint goes straight from an adb state to a
 * sentence. holdsTheCable then judges such a sentence, so its answer depends on the wording that
 * text produces. The iPhone lines come from a separate function and must not be mistaken for
 * cable-holding texts.
 */
#include "Guides/CablePicture.h"
#include "Guides/ConnectionGuide.h"
#include "Guides/IPhoneLinkGuide.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using ConnectionGuide::remind;
using ConnectionGuide::healthNote;

TEST(ConnectionGuide, StepChoice)
{
    using B = LinkFacts::Beacon;
    // The facts are, in order, the adb state, whether the app is installed, whether the phone is
    // on our bus, and the beacon; those left out stay unknown.
    struct Case { const char *name; LinkFacts facts; QString expected; };
    // A listed state decides before the beacon is looked at: with "device" and install unknown the
    // answer is empty, although the beacon's false cable flag would otherwise give "cable".
    // Without a state, the beacon's flags are tried in the order cable, developer options,
    // debugging, and the first false one names the step. When all three are true, only a bus known
    // not to be ours gives "unseen"; unknown counts like ours and gives "mode".
    const Case cases[] = {
        {"unauthorized", {QStringLiteral("unauthorized")}, QStringLiteral("allow")},
        {"offline", {QStringLiteral("offline")}, QStringLiteral("replug")},
        {"listed, install unknown, beacon ignored", {QStringLiteral("device"), std::nullopt, false, B{false}}, QString()},
        {"listed and installed", {QStringLiteral("device"), true}, QStringLiteral("open")},
        {"listed, not installed", {QStringLiteral("device"), false}, QStringLiteral("install")},
        {"not listed, no beacon", {QString()}, QString()},
        {"state is compared exactly", {QStringLiteral(" device")}, QString()},
        {"no cable", {QString(), std::nullopt, std::nullopt, B{false, true, true}}, QStringLiteral("cable")},
        {"no developer options", {QString(), std::nullopt, std::nullopt, B{true, false, false}}, QStringLiteral("dev")},
        {"no debugging", {QString(), std::nullopt, std::nullopt, B{true, true, false}}, QStringLiteral("adb")},
        {"other computer", {QString(), std::nullopt, false, B{true, true, true}}, QStringLiteral("unseen")},
        {"charge only, bus unknown", {QString(), std::nullopt, std::nullopt, B{true, true, true}}, QStringLiteral("mode")},
        {"charge only, on our bus", {QString(), std::nullopt, true, B{true, true, true}}, QStringLiteral("mode")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionGuide::step(c.facts), c.expected);
    }
}

TEST(ConnectionGuide, TextsCarryModelNoteAndReminder)
{
    // A model of blanks counts as no model.
    EXPECT_EQ(ConnectionGuide::text(QStringLiteral("cable"), QStringLiteral("   ")),
              QStringLiteral("在局域网里找到了你的手机。请用数据线把它连到这台电脑。"));
    // The model is trimmed before it goes into the brackets, so the newline never reaches the
    // sentence.
    EXPECT_EQ(ConnectionGuide::text(QStringLiteral("adb"), QStringLiteral(" Mate 60\n")),
              QStringLiteral("手机（Mate 60）已连上数据线。请在手机的开发者选项里打开「USB 调试」。 ") + remind);
    // Only this step's text is checked for both additions, and the order is fixed: health note, a
    // space, then the reminder.
    EXPECT_EQ(ConnectionGuide::text(QStringLiteral("dev"), QString()),
              QStringLiteral("手机已连上数据线。请在手机上打开开发者选项，手机上有分步指引。") + healthNote + u' ' + remind);
    const QString open = ConnectionGuide::text(QStringLiteral("open"), QStringLiteral("P50"));
    EXPECT_EQ(open, QStringLiteral("手机（P50）已连好，但voze没有回应。请解锁手机屏幕，电脑会再打开它一次。"));
    EXPECT_EQ(ConnectionGuide::reminderCount(open), 0);
    // An unknown key gives an empty text even when a model is known.
    EXPECT_EQ(ConnectionGuide::text(QStringLiteral("nope"), QStringLiteral("P50")), QString());
    // The count must be exactly 1, so a reminder added twice fails as well as a missing one.
    for (const char *step : {"adb", "allow", "replug", "mode"})
        EXPECT_EQ(ConnectionGuide::reminderCount(ConnectionGuide::text(QString::fromLatin1(step), QString())), 1) << step;
    for (const char *step : {"cable", "install", "open", "unseen"})
        EXPECT_EQ(ConnectionGuide::reminderCount(ConnectionGuide::text(QString::fromLatin1(step), QString())), 0) << step;
}

TEST(ConnectionGuide, ChargeOnlyHintAlwaysHasTheHealthNote)
{
    const QString hint = ConnectionGuide::attachedModeHint(QString());
    EXPECT_TRUE(hint.startsWith(QStringLiteral("手机已插在这台电脑上，但调试口还没出来。华为、荣耀再打开「仅充电模式下允许 ADB 调试」。")));
    EXPECT_TRUE(hint.contains(healthNote));
    EXPECT_EQ(ConnectionGuide::reminderCount(hint), 1);
    // The plain "mode" text leaves the health note out; attachedModeHint is what brings it in,
    // still with a single reminder.
    EXPECT_FALSE(ConnectionGuide::text(QStringLiteral("mode"), QString()).contains(healthNote));
}

TEST(ConnectionGuide, AttachedHintFromAdbState)
{
    struct Case { const char *name; bool onUSB; std::optional<QString> state; std::optional<QString> expected; };
    const QString model = QStringLiteral("X");
    // Unlike step(), attachedHint trims the state, so " device\n" counts as "device". Case still
    // matters: "DEVICE" falls through to the same charge-only hint as an absent state. Being off
    // USB wins over every state and gives no hint at all.
    const Case cases[] = {
        {"not on USB", false, QStringLiteral("device"), std::nullopt},
        {"authorizing", true, QStringLiteral("authorizing"), ConnectionGuide::text(QStringLiteral("allow"), model)},
        {"unauthorized", true, QStringLiteral("unauthorized"), ConnectionGuide::text(QStringLiteral("allow"), model)},
        {"offline", true, QStringLiteral("offline"), ConnectionGuide::text(QStringLiteral("replug"), model)},
        {"device with blanks", true, QStringLiteral(" device\n"), ConnectionGuide::text(QStringLiteral("open"), model)},
        {"DEVICE is not device", true, QStringLiteral("DEVICE"), ConnectionGuide::attachedModeHint(model)},
        {"absent", true, std::nullopt, ConnectionGuide::attachedModeHint(model)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals keeps "no hint" apart from an empty hint.
        EXPECT_EQ(ConnectionGuide::attachedHint(c.onUSB, c.state, model), c.expected);
    }
}

TEST(ConnectionGuide, CableHoldingTexts)
{
    // The two loops cover all nine step keys used in this file. A reworded text can change its
    // group without any change to step().
    for (const char *step : {"dev", "adb", "allow", "replug", "open", "mode"})
        EXPECT_TRUE(ConnectionGuide::holdsTheCable(ConnectionGuide::text(QString::fromLatin1(step), QStringLiteral("M")))) << step;
    for (const char *step : {"cable", "install", "unseen"})
        EXPECT_FALSE(ConnectionGuide::holdsTheCable(ConnectionGuide::text(QString::fromLatin1(step), QStringLiteral("M")))) << step;
    // All eight combinations are tried, including those where an iPhone is seen on USB.
    for (bool mux : {false, true})
        for (bool usb : {false, true})
            for (const QString &serial : {QString(), QStringLiteral("ABC")})
                EXPECT_FALSE(ConnectionGuide::holdsTheCable(IPhoneLinkGuide::line(mux, usb, serial)));
}

TEST(IPhoneLinkGuide, Lines)
{
    // With no iPhone on USB the serial is ignored, and the mux flag only picks between the two
    // "not found" lines.
    EXPECT_EQ(IPhoneLinkGuide::line(true, false, QStringLiteral("x")),
              QStringLiteral("没有发现 USB iPhone。请用数据线连上，先解锁，再点「信任此电脑」。"));
    EXPECT_EQ(IPhoneLinkGuide::line(false, false, QString()),
              QStringLiteral("没有连上 usbmux。请用数据线连接 iPhone，先解锁，再点「信任此电脑」。"));
    // A serial of blanks is treated as missing, so the user is asked to unlock and trust instead
    // of being shown an empty number.
    EXPECT_EQ(IPhoneLinkGuide::line(true, true, QStringLiteral(" \n")),
              QStringLiteral("看到了 USB iPhone，但没有序列号。请先解锁 iPhone，再点「信任此电脑」。"));
    // A usable serial is trimmed and reported even when the mux flag is false.
    EXPECT_EQ(IPhoneLinkGuide::line(false, true, QStringLiteral("  00008110-ABC \n")),
              QStringLiteral("已发现 USB iPhone，序列号 00008110-ABC。"));
    // The fourth flag alone is enough to stay on the cable picture.
    EXPECT_TRUE(CablePicture::stayOnCable(false, false, false, true));
    EXPECT_FALSE(CablePicture::stayOnCable(false, false, false, false));
}
