/*
 * Checks how a Linux input device listing is turned into keyboard names and a presence value, and
 * how the settings page words the result. Listings are built from text blocks, so no real device
 * is needed.
 */
#include "Platform/KeyboardList.h"
#include "Settings/KeyboardPageModel.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

QString block(const char *name, const char *handlers, const char *ev)
{
    // The blank line at the end separates one device from the next. The KEY line is the same in
    // every block, so just the name, the handlers and the EV mask can make a difference between
    // cases.
    return QStringLiteral("I: Bus=0003 Vendor=046d Product=c31c Version=0110\nN: Name=\"%1\"\nP: Phys=usb-0000:00:14.0-1/input0\n"
                          "H: Handlers=%2\nB: PROP=0\nB: EV=%3\nB: KEY=1000000000007 ff9f207ac14057ff\n\n")
        .arg(QString::fromUtf8(name), QLatin1String(handlers), QLatin1String(ev));
}

} // namespace

TEST(KeyboardList, OnlyDevicesThatTypeCount)
{
    struct Case {
        const char *name;
        QString listing;
        QStringList keyboards;
        // Absent fits listings that describe devices but no keyboard. An empty listing is Unknown
        // instead, because it says nothing about what is attached.
        KeyboardList::Presence presence = KeyboardList::Presence::Absent;
    };
    using enum KeyboardList::Presence;
    // The accepted devices have both a kbd handler and the repeat bit, 0x100000, in their
    // hexadecimal EV mask: 120013 and 100013 contain it, while 3, 17 and 21 don't. A mask that
    // isn't hexadecimal rules the device out. Names keep the order of the listing, and a repeated
    // name appears once.
    const Case cases[] = {
        {"nothing", "", {}, Unknown},
        {"a USB keyboard", block("Logitech USB Keyboard", "sysrq kbd leds event3", "120013"), {"Logitech USB Keyboard"}, Listed},
        {"power and sleep buttons, a lid switch",
         block("Power Button", "kbd event0", "3") + block("Sleep Button", "kbd event1", "3")
             + block("Lid Switch", "event2", "21"),
         {}},
        {"a mouse with keys but no kbd handler", block("USB Optical Mouse", "mouse0 event4", "17"), {}},
        {"a hotkey pad without repeat", block("Video Bus", "kbd event5", "3"), {}},
        {"two keyboards, one listed twice, a name in Chinese",
         block("AT Translated Set 2 keyboard", "sysrq kbd event1 leds", "120013")
             + block("蓝牙键盘", "kbd event7", "100013") + block("AT Translated Set 2 keyboard", "kbd event8", "120013"),
         {"AT Translated Set 2 keyboard", "蓝牙键盘"},
         Listed},
        {"the last block without a blank line", "N: Name=\"K\"\nH: Handlers=kbd\nB: EV=120013", {"K"}, Listed},
        {"a bad mask", "N: Name=\"K\"\nH: Handlers=kbd\nB: EV=zz\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyboardList::parse(c.listing), c.keyboards);
        EXPECT_EQ(KeyboardList::presence(c.listing), c.presence);
    }
    TestEnvironment env;
    EXPECT_EQ(KeyboardList::read(env.root() + QStringLiteral("/no-such-listing")), QStringList());
    // A listing that can't be read is Unknown, not Absent, so a failed read isn't taken as proof
    // that there is no keyboard.
    EXPECT_EQ(KeyboardList::readPresence(env.root() + QStringLiteral("/no-such-listing")), Unknown);
}

TEST(KeyboardList, ThePageSaysWhatIsThere)
{
    EXPECT_EQ(KeyboardPageModel::keyboardLine({}),
              QStringLiteral("没有找到键盘。插上 USB 键盘或配对蓝牙键盘后，这里会写出它的名字。"));
    // The second argument covers a keyboard that is known to be there although no name was found.
    EXPECT_EQ(KeyboardPageModel::keyboardLine({}, true), QStringLiteral("键盘已连上。系统没有列出它的名字。"));
    EXPECT_EQ(KeyboardPageModel::keyboardLine({QStringLiteral("A"), QStringLiteral("蓝牙键盘")}),
              QStringLiteral("已连接键盘：A、蓝牙键盘"));
}
