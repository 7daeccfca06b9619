#pragma once
#include <QList>
#include <optional>

// Frame rates of the phone's stream and of the camera that feeds it.
namespace StreamClock {
struct Range {
    double min = 0;
    double max = 0;
    bool operator==(const Range &) const = default;
};
inline const QList<int> radios = {10, 15, 24, 30};

// Held within 5 ..= 30.
[[nodiscard]] int clampSend(int fps);
// The nearest of radios after clamping; ties go to the smaller: 27 -> 24, 12 -> 10.
[[nodiscard]] int radio(int fps);
[[nodiscard]] int sendFPS(std::optional<int> packet, int fallback);
// The wanted rate (clamped) when a usable range holds it, else the nearest range end,
// rounded; nothing without a usable range. (24, [(1, 20), (25, 60)]) -> 25.
[[nodiscard]] std::optional<int> captureFPS(int wanted, const QList<Range> &ranges);
}
