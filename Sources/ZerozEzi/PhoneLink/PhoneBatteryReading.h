#pragma once
#include <QString>
#include <optional>

// The connected phone's battery as the desk shows it in one short line.
struct PhoneBatteryReading {
    bool known = false;
    int level = -1;            // percent; -1 when none was read
    bool charging = false;     // charging or on external power
    double temperatureC = 0;   // 0 when none was read
    bool operator==(const PhoneBatteryReading &) const = default;

    [[nodiscard]] static PhoneBatteryReading unknown() { return {}; }
    // "85% · 充电中 · 37°C"; "未配置" when no level is known.
    [[nodiscard]] QString line() const;
};

// The last battery line and when it was read, in seconds on the caller's clock.
struct PhoneBatteryCache {
    static constexpr double ttl = 20;
    QString line;
    double fetchedAt = 0;
    bool operator==(const PhoneBatteryCache &) const = default;

    // The line while 0 <= now - fetchedAt < ttl; nothing once stale or when now is earlier.
    [[nodiscard]] std::optional<QString> freshLine(double now) const;
};
