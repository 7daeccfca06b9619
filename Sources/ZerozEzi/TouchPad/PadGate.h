#pragma once
#include <optional>

struct PadCommand;

// Lets a command that starts a model request through at most once per cooldown; every other
// command always passes. The owner keeps one gate for the whole session.
struct PadGate {
    std::optional<double> lastCostly;

    bool operator==(const PadGate &) const = default;

    static constexpr double cooldown = 2.5; // seconds

    // send_text, and the named continue, mindmap and animation.
    [[nodiscard]] static bool isCostly(const PadCommand &command);
    // now in seconds of one monotonic clock.
    [[nodiscard]] bool allow(const PadCommand &command, double now);
};
