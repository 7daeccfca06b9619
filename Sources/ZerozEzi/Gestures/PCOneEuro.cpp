/*
 * Low-pass filters a value with a cutoff that follows its smoothed speed, so with a positive beta
 * quick moves lag less than slow ones.
 */
#include "Gestures/PCOneEuro.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double shortestDt = 0.0005;

double smoothing(double cutoff, double dt)
{
    // Cutoff 1.2 at 1/30 s gives r of about 0.25, so the new value weighs about 0.2.
    const double r = 2 * std::numbers::pi * cutoff * dt;
    return r / (r + 1);
}

}

double PCOneEuro1D::filter(double value, double t)
{
    if (!xPrev || !tPrev) {
        xPrev = value;
        dxPrev = 0;
        tPrev = t;
        return value;
    }
    const double dt = std::max(t - *tPrev, shortestDt);
    const double a = smoothing(fcD, dt);
    const double dx = (value - *xPrev) / dt;
    const double dxHat = a * dx + (1 - a) * dxPrev;
    const double b = smoothing(fcMin + beta * std::abs(dxHat), dt);
    const double out = b * value + (1 - b) * *xPrev;
    xPrev = out;
    dxPrev = dxHat;
    tPrev = t;
    return out;
}

void PCOneEuro1D::reset()
{
    xPrev.reset();
    dxPrev = 0;
    tPrev.reset();
}
