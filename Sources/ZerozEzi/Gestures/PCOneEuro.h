#pragma once
#include "Gestures/GestureRules.h"

#include <QPointF>
#include <optional>

// One-Euro smoothing of one value with times in seconds; dt below 0.5 ms counts as 0.5 ms.
struct PCOneEuro1D {
    double fcMin = 1.2;
    double beta = 0.007;
    double fcD = 1.0;
    std::optional<double> xPrev;
    double dxPrev = 0;
    std::optional<double> tPrev;

    double filter(double value, double t);
    void reset();
};

// A point through two of them, built with the pinch-box rules' filter values.
struct PCOneEuro2D {
    PCOneEuro1D fx;
    PCOneEuro1D fy;

    PCOneEuro2D() = default;
    explicit PCOneEuro2D(const GestureRules::Filter &f)
        : fx{f.fcMin, f.beta, f.fcD, {}, 0, {}}, fy{f.fcMin, f.beta, f.fcD, {}, 0, {}} {}
    QPointF filter(QPointF p, double t) { return {fx.filter(p.x(), t), fy.filter(p.y(), t)}; }
    void reset() { fx.reset(); fy.reset(); }
};
