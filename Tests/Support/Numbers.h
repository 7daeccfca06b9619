#pragma once
#include <limits>

// Values no real measurement has, for tests of how code treats them.
inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
inline constexpr double infinity = std::numeric_limits<double>::infinity();
