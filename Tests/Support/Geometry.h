/*
 * Lets GoogleTest print Qt points and rectangles as numbers and compares computed ones within a
 * tolerance. The printers sit in Qt's namespace because GoogleTest finds them by
 * argument-dependent lookup; the comparisons use them, through PrintToString, for their failure
 * text.
 */
#pragma once
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

// Failures show points and rectangles as numbers; near-comparison for computed geometry.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QPointF &p, std::ostream *os) { *os << '(' << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ')';
}
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ')';
}
QT_END_NAMESPACE

namespace GeometryNear {
inline constexpr double tolerance = 1e-9;

// Each coordinate is checked on its own and a difference of exactly eps passes; a NaN fails, since
// no comparison with it holds.
inline ::testing::AssertionResult near(const QPointF &actual, const QPointF &expected, double eps = tolerance)
{
    if (std::abs(actual.x() - expected.x()) <= eps && std::abs(actual.y() - expected.y()) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not near "
                                         << ::testing::PrintToString(expected);
}

// Compares origin and size, not edges, so the right edge may be off by up to two eps.
inline ::testing::AssertionResult near(const QRectF &actual, const QRectF &expected, double eps = tolerance)
{
    if (std::abs(actual.x() - expected.x()) <= eps && std::abs(actual.y() - expected.y()) <= eps
        && std::abs(actual.width() - expected.width()) <= eps && std::abs(actual.height() - expected.height()) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not near "
                                         << ::testing::PrintToString(expected);
}
}
