#pragma once
#include "Record/CropqEvent.h"

#include <QList>

#include <optional>

// One tracked hand as the sampler sees it.
struct CropqHand {
    double x = 0, y = 0; // picture coordinates, 0 to 1
    std::optional<double> ratio;
    bool pinching = false;
};

// Watches the hands while a box is framed and hands over how the gesture went when the box is
// held or dropped. One process-wide state under one lock; any thread. Times are seconds on
// one clock of the caller's choosing.
struct CropqSampler {
    static constexpr qsizetype maxRows = 200;
    static constexpr qsizetype snapRows = 60;

    static void sample(double now, const QList<CropqHand> &hands, bool busy, bool hasDraft, bool enabled);
    // The gesture so far; clears the state.
    [[nodiscard]] static CropqSnap take(double now);
    static void reset();
    // 60 rows evenly spread over rows, first and last included.
    [[nodiscard]] static QList<CropqSample> cap60(const QList<CropqSample> &rows);
};
