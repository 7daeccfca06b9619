/*
 * Converts between Qt times and seconds since 2001, to the millisecond.
 */
#include "Epoch.h"

#include <cmath>

namespace Epoch {

double secondsSince2001(const QDateTime &t)
{
    return double(t.toMSecsSinceEpoch()) / 1000.0 - double(unixOf2001);
}

QDateTime fromSecondsSince2001(double seconds)
{
    // 0.5 gives 978307200500; rounding absorbs floating-point error that truncation would turn
    // into a lost millisecond.
    const double ms = (seconds + double(unixOf2001)) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
}

} // namespace Epoch
