#pragma once

// Exponential retry delay with a cap.
struct LinkBackoff {
    double base = 0.05;
    double cap = 0;
    int failures = 0;
    LinkBackoff(double base, double cap); // base floored at 0.05 s
    [[nodiscard]] double nextDelay();
    void reset() { failures = 0; }
    bool operator==(const LinkBackoff &) const = default;
};
