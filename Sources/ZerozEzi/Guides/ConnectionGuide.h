#pragma once
#include <QString>
#include <optional>

// What we know about an Android phone on the cable, from adb, the USB bus and the phone's
// own beacon on the local network.
struct LinkFacts {
    struct Beacon {
        bool usb = false; // the phone says a data cable is in
        bool dev = false; // developer options on
        bool adb = false; // USB debugging on
        QString model;
        bool operator==(const Beacon &) const = default;
    };
    QString adb; // "device", "unauthorized", "offline"; anything else: not listed
    std::optional<bool> appInstalled;
    std::optional<bool> hostUSB;
    std::optional<Beacon> beacon;
    bool operator==(const LinkFacts &) const = default;
};

// Talks a pupil through linking a phone by cable: one missing step at a time.
namespace ConnectionGuide {
inline const QString remind = QStringLiteral(
    "请核对这三项：先打开开发者选项，再打开 USB 调试，连接模式设成「传输文件」，不要停在「仅充电」。"
    "手机系统经常会自动关掉开发者模式和 USB 调试，并切回仅充电。还是不行，就把数据线拔下来，换一个 USB 口再插上。有时换个口就通了。");
inline const QString healthNote =
    QStringLiteral("若找不到开发者模式或无法进入，可能是开启了「健康使用手机」，请先关闭该功能后再试。");

// The step key for the facts ("allow", "replug", "open", "install", "cable", "dev", "adb",
// "unseen", "mode"), or empty when there is nothing to show.
[[nodiscard]] QString step(const LinkFacts &facts);
// The full guidance of a step for a model; empty for an unknown key.
[[nodiscard]] QString text(const QString &step, const QString &model);
// An Android phone on this computer's USB that adb does not list (charge-only mode).
[[nodiscard]] QString attachedModeHint(const QString &model);
// Guidance from an adb state; absent when the phone is not on USB.
[[nodiscard]] std::optional<QString> attachedHint(bool androidOnUSB, const std::optional<QString> &adbState,
                                                  const QString &model);
// Whether a status text is one of the Android cable steps, which keep the cable on screen.
[[nodiscard]] bool holdsTheCable(const QString &text);
[[nodiscard]] int reminderCount(const QString &text);
}
