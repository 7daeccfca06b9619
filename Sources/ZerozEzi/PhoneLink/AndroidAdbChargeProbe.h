#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// What adb says about the cabled Android phone, and the one hint to show for it.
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
