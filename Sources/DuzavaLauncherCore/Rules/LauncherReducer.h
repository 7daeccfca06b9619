#pragma once
#include "Config/LauncherConfig.h"

#include <QString>

// What usbmuxd says of the configured phone: attached (its serial as the daemon reports it and
// the connection type, "USB" when the daemon gave none), or not.
struct DeviceSight {
    enum class Kind { Missing, Present };
    Kind kind = Kind::Missing;
    QString id;
    QString connection;
    bool operator==(const DeviceSight &) const = default;
    static DeviceSight missing() { return {}; }
    static DeviceSight present(const QString &id, const QString &connection) { return {Kind::Present, id, connection}; }
    [[nodiscard]] bool isPresent() const { return kind == Kind::Present; }
    // `missing` or `present(id: "…", connection: "…")`, as "--once" prints it.
    [[nodiscard]] QString describe() const;
};

enum class LauncherAction { Idle, Guide, NoPeer, OpenDesk, WakePhoneDevicectl };
// The case name: "idle", "guide", "noPeer", "openDesk", "wakePhoneDevicectl".
[[nodiscard]] QString toString(LauncherAction action);

namespace LauncherReducer {
// Whether a device usbmuxd reports is the configured phone under the pairing rule: for the
// "ios-" pairs an Android-shaped serial (8 to 16 letters and digits) never matches and others
// match without regard to case; the "android-" pairs need exact equality.
[[nodiscard]] bool idsMatch(const QString &configured, const QString &seen, const QString &pair);
// The one decision of "--once"; the first rule that applies wins.
[[nodiscard]] LauncherAction decide(const LauncherConfig &config, bool deskRunning, const DeviceSight &sight,
                                    bool cooldownActive, bool wantWakePhone);
}
