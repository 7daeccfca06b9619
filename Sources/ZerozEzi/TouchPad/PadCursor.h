#pragma once

// One pointer move of the pad as the phone reports it (y grows downward on the phone).
struct PadCursor {
    double dx = 0;
    double dy = 0;

    bool operator==(const PadCursor &) const = default;

    static constexpr double sensitivity = 1.5;

    // The move on the desk's screen, y flipped: (10, 5) with gain 2 -> (20, -10). A non-finite
    // part or gain contributes 0.
    struct Delta {
        double x = 0;
        double y = 0;
        bool operator==(const Delta &) const = default;
    };
    [[nodiscard]] Delta quartzDelta() const;
    [[nodiscard]] Delta quartzDelta(double gain) const;
};
