/*
 * Checks the state behind the settings window without opening one. Tables of cases feed the
 * function that turns a camera scan into the picker's list, selection and trace text, and the one
 * that labels a direction. The last test follows values across two state objects: what the first
 * sets can reach the second only through QSettings, so the first is destroyed before the second is
 * built, and a throwaway home keeps the real defaults out of it.
 */
#include "Settings/SettingsViewState.h"

#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

const VideoSourceChoice phone{"phone", "手机有线画面"};
const VideoSourceChoice usb1{"cam:usb-1", "罗技 C920"};
const VideoSourceChoice usb2{"cam:usb-2", "外接摄像头"};

} // namespace

TEST(SettingsViewState, TheCameraScanSettlesTheSourcePicker)
{
    struct Case {
        const char *name;
        VideoSourceBook::Scan scan;
        QString pending;
        // True once the user has picked by hand. A hand pick stays selected even when the scan did
        // not list it; an untouched choice that is not listed falls back to the phone.
        bool touched;
        SettingsViewState::Sources expected;
    };
    const VideoSourceBook::Scan denied{{}, VideoSourceBook::ScanError::Denied};
    const VideoSourceBook::Scan none{};
    const VideoSourceBook::Scan two{{usb1, usb2}, std::nullopt};
    // Expected only where a scan found cameras and the choice was not among them. A refused or
    // empty scan says nothing about the saved camera, so those cases expect no text.
    const QString drop = QStringLiteral("status video source drop saved=cam:gone reason=not-phone-camera\n");
    const Case cases[] = {
        {"access refused", denied, "cam:usb-1", false, {{phone}, "phone", {}}},
        {"access refused after a pick", denied, "cam:usb-1", true, {{phone}, "cam:usb-1", {}}},
        {"no cameras", none, "cam:usb-1", false, {{phone}, "phone", {}}},
        {"the phone with cameras", two, "phone", false, {{phone, usb1, usb2}, "phone", {}}},
        {"the saved camera is there", two, "cam:usb-2", false, {{phone, usb1, usb2}, "cam:usb-2", {}}},
        {"the saved camera is gone", two, "cam:gone", false, {{phone, usb1, usb2}, "phone", drop}},
        {"gone, but picked by hand", two, "cam:gone", true, {{phone, usb1, usb2}, "cam:gone", drop}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsViewState::afterScan(c.scan, c.pending, c.touched), c.expected);
    }
}

TEST(SettingsViewState, ArrowLabelsNameTheDirection)
{
    struct Case {
        const char *direction;
        const char *title;
        const char *expected;
    };
    // The match is exact: "Left" with a capital gets the dash, as an empty direction and an absent
    // PoseDir do.
    const Case cases[] = {
        {"up", "摄像机", "摄像机: ↑"},  {"down", "摄像机", "摄像机: ↓"}, {"left", "屏幕", "屏幕: ←"},
        {"right", "屏幕", "屏幕: →"}, {"", "摄像机", "摄像机: —"},    {"Left", "屏幕", "屏幕: —"},
    };
    SettingsViewState state;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(state.arrowLabel(QString::fromUtf8(c.direction), QString::fromUtf8(c.title)), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(SettingsViewState::arrowLabel(std::optional<PoseDir>(), QStringLiteral("摄像机")), "摄像机: —");
}

TEST(SettingsViewState, OnlyTheAutomaticWakeOutlivesTheWindow)
{
    const TestEnvironment env; // the user defaults live in its throwaway home
    QSettings().remove(QStringLiteral("zizivizo.autoWakePhone"));
    {
        SettingsViewState first;
        EXPECT_TRUE(first.autoWakePhone()) << "on when never set";
        EXPECT_EQ(first.autoWakeStatus(),
                  "当前：开。没有画面、也没有控制连接，而且 iPhone 上的voze没在运行时才会唤醒，同一轮最多 3 次。"
                  "这台电脑不能直接打开手机上的voze，唤醒时会提示你在 iPhone 上点开。");
        first.setAutoWakePhone(false);
        first.setPendingAutoCut(true);
        first.setTab(5);
        first.setReplyLanguage(QStringLiteral("en"));
    }
    SettingsViewState second;
    EXPECT_FALSE(second.autoWakePhone());
    EXPECT_EQ(second.autoWakeStatus(), "当前：关。打开这台电脑上的voze时，不会自动打开 iPhone。");
    EXPECT_FALSE(QSettings().value(QStringLiteral("zizivizo.autoWakePhone")).toBool());
    EXPECT_FALSE(second.pendingAutoCut());
    EXPECT_EQ(second.tab(), 0);
    EXPECT_EQ(second.replyLanguage(), "zh");
    EXPECT_EQ(second.capturing(), "");
}
