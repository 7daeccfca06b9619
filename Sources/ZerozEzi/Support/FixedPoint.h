#pragma once
#include <QString>

// Numbers the way C's "%.Nf" prints them, ties rounded on the exact binary value:
// (2.25, 1) -> "2.2", (-18, 1) -> "-18.0". Qt's own formatter rounds such ties up.
namespace FixedPoint {
[[nodiscard]] QString text(double value, int decimals);
}
