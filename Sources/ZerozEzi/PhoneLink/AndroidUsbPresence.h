#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Whether an Android phone is on this computer's USB.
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
