#pragma once
#include <QPointF>
#include <optional>

// Adaptive low-pass for jittery positions: smooths hard while the value moves slowly and
// follows closely while it moves fast. Times are seconds of any clock that only moves forward.
struct OneEuroFilter {
    double fcMin = 1;  // Hz, cutoff at rest
    double beta = 0;   // how fast the cutoff rises with speed
    double fcD = 1;    // Hz, cutoff of the speed estimate
    std::optional<double> xhatprev;
    double dxhatprev = 0;
    std::optional<double> tprev;

    OneEuroFilter(double fcMin, double beta, double fcD) : fcMin(fcMin), beta(beta), fcD(fcD) {}
    // The first sample comes out unchanged; a repeated or older timestamp returns the last
    // output and leaves the filter as it was.
    double filter(double x, double timestamp);
    void reset();
};

// A point through two filters with shared timestamps.
struct OneEuroFilter2D {
    OneEuroFilter x;
    OneEuroFilter y;

    OneEuroFilter2D(double fcMin, double beta, double fcD) : x(fcMin, beta, fcD), y(fcMin, beta, fcD) {}
    QPointF filter(double px, double py, double timestamp);
    void reset();
};
