#pragma once
#include <QDateTime>
#include <functional>

// Wall and monotonic time, injectable so that tests run timelines without sleeping.
struct Clock {
    std::function<QDateTime()> wall;   // UTC
    std::function<qint64()> monotonicMs;
    [[nodiscard]] QDateTime now() const { return wall(); }
    [[nodiscard]] qint64 elapsedMs() const { return monotonicMs(); }
    // The real clocks.
    [[nodiscard]] static Clock system();
};
