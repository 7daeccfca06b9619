/*
 * Smooths a value with a low-pass whose cutoff rises with its smoothed speed; each call builds on
 * the output, speed and time the previous one stored.
 */
#include "Gestures/OneEuroFilter.h"

#include <cmath>
#include <numbers>

namespace {

// The share of the new sample in the output: at 60 pictures a second a cutoff of 1 Hz gives about
// 0.09, and 10 Hz about 0.51.
double alpha(double cutoff, double dt)
{
    const double tau = 1 / (2 * std::numbers::pi * cutoff);
    return 1 / (1 + tau / dt);
}

}

double OneEuroFilter::filter(double x, double timestamp)
{
    if (!tprev || !xhatprev) {
        tprev = timestamp;
        xhatprev = x;
        dxhatprev = 0;
        return x;
    }
    const double dt = timestamp - *tprev;
    // Also keeps the divisions by dt below from meeting zero.
    if (dt <= 0)
        return *xhatprev;
    // Speed from the last filtered value, not the last raw sample.
    const double dx = (x - *xhatprev) / dt;
    const double speedAlpha = alpha(fcD, dt);
    const double dxhat = speedAlpha * dx + (1 - speedAlpha) * dxhatprev;
    const double valueAlpha = alpha(fcMin + beta * std::abs(dxhat), dt);
    const double xhat = valueAlpha * x + (1 - valueAlpha) * *xhatprev;
    xhatprev = xhat;
    dxhatprev = dxhat;
    tprev = timestamp;
    return xhat;
}

// The tuning stays, and the next sample passes through unchanged.
void OneEuroFilter::reset()
{
    xhatprev.reset();
    dxhatprev = 0;
    tprev.reset();
}

QPointF OneEuroFilter2D::filter(double px, double py, double timestamp)
{
    const double fx = x.filter(px, timestamp);
    const double fy = y.filter(py, timestamp);
    return {fx, fy};
}

void OneEuroFilter2D::reset()
{
    x.reset();
    y.reset();
}
