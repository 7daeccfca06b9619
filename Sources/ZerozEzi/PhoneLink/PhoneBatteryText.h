#pragma once
#include "PhoneBatteryReading.h"

#include <QString>

// Reads the phone's battery out of the tools' reports.
namespace PhoneBatteryText {
[[nodiscard]] QString format(int level, bool charging, double temperatureC, bool known);
// "adb shell dumpsys battery": level, status/powered flags and temperature in tenths of a degree.
// A failed run (non-zero exit code) or a report without a usable level reads as unknown.
[[nodiscard]] PhoneBatteryReading parseADB(const QString &output, qint32 exitCode);
// The iPhone device tool's detail report: JSON when it reads as such, else "Key: value" lines.
[[nodiscard]] PhoneBatteryReading parseDevicectl(const QString &report);
// The "Key: value" listing alone.
[[nodiscard]] PhoneBatteryReading parseLockdown(const QString &report);
}
