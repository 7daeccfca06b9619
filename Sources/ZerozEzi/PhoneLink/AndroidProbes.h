#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Whether an Android phone is on this computer's USB, and the one hint to show for it.
namespace AndroidUsbPresence {
// Vendor ids of Android phone makers, four lower-case hex digits.
[[nodiscard]] const QSet<QString> &androidVids();
// Runs a tool (argument list, no shell) with a time limit; standard output or nothing.
[[nodiscard]] std::optional<QString> captureCommand(const QString &executable, const QStringList &arguments, double timeoutSeconds);
// "0x12d1" anywhere, or an "idvendor\" = 4817" registry line; case is ignored.
[[nodiscard]] bool containsAndroidVid(const QString &listing);
// The USB devices as "idVendor 0x<vid>" lines, read from sysfs (root may be moved for tests).
[[nodiscard]] QString sysfsListing(const QString &root = QStringLiteral("/sys/bus/usb/devices"));
// "lsusb" output turned into the same "0x<vid>" form.
[[nodiscard]] QString lsusbListing(const QString &lsusbOutput);
// The sysfs listing, or lsusb when sysfs shows nothing.
[[nodiscard]] std::optional<QString> listing();
[[nodiscard]] bool pluggedIn();
[[nodiscard]] bool pluggedInFast(); // sysfs only
}

namespace AndroidAdbChargeProbe {
// Where adb is looked for, in order: the app's own bin folder, the installed data folder,
// the Android SDK under home, /usr/local/bin, then every PATH entry.
[[nodiscard]] QStringList adbCandidates(const QString &home, const QString &appDir, const QString &path);
[[nodiscard]] std::optional<QString> adbPath();
// The state word of the first device in "adb devices" output.
[[nodiscard]] std::optional<QString> parseFirstDeviceState(const QString &devicesOutput);
[[nodiscard]] std::optional<QString> firstDeviceState(double timeoutSeconds);
// The connection guide's hint for a listing, or nothing when it shows no Android phone.
[[nodiscard]] std::optional<QString> hintFor(const std::optional<QString> &usbListing,
                                             const std::optional<QString> &adbState, const QString &model);
[[nodiscard]] std::optional<QString> chargeOnlyRuntimeHintIfNeeded(const QString &model);
}

namespace AndroidLinkGuide {
struct Split {
    QString headline;
    QString detail;
    bool operator==(const Split &) const = default;
};
[[nodiscard]] QString chargeOnlyLine(const QString &model);
// Headline up to and including the first "。", the rest trimmed of blanks and tabs.
[[nodiscard]] Split split(const QString &text);
[[nodiscard]] Split chargeOnly(const QString &model);
}
