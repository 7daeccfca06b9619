#pragma once
#include "Support/Clock.h"

#include <QDateTime>
#include <QtGlobal>

#include <atomic>

// Monotonic time that moves only when a test (or a pause it stands in for) moves it; safe to
// read from the thread of the code under test.
struct SteppedClock {
    std::atomic<qint64> ms{1'000'000};
    Clock clock{[] { return QDateTime(); }, [this] { return ms.load(); }};
    void advance(double seconds) { ms += qRound64(seconds * 1000); }
    SteppedClock() = default;
    SteppedClock(const SteppedClock &) = delete; // clock reads this very object
    SteppedClock &operator=(const SteppedClock &) = delete;
};
