#include "FixedPoint.h"

#include <algorithm>
#include <cstdio>

QString FixedPoint::text(double value, int decimals)
{
    // Large enough for any double at up to 17 decimals ("%f" of 1e308 is 309 digits).
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 17), value);
    return n > 0 ? QString::fromLatin1(buf, std::min<int>(n, sizeof buf - 1)) : QString();
}
