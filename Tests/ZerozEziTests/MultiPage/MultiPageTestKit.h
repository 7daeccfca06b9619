#pragma once
#include "Support/Clock.h"

#include <QDateTime>

// Wall time for session timelines that moves only when the test says so.
struct StepClock {
    QDateTime start = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000, Qt::UTC);
    QDateTime at = start;
    Clock clock{[this] { return at; }, [this] { return at.toMSecsSinceEpoch() - start.toMSecsSinceEpoch(); }};

    StepClock() = default;
    StepClock(const StepClock &) = delete;
    // Seconds after the start.
    QDateTime after(double seconds) const { return start.addMSecs(qRound64(seconds * 1000)); }
    QDateTime moveTo(double seconds) { return at = after(seconds); }
};
