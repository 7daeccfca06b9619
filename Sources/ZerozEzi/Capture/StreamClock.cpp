/*
 * Fits wanted frame rates to the send limits, the fixed radio choices and the ranges a camera
 * offers. Every path clamps the wanted rate first, so a capture rate outside 5 to 30 can only come
 * from a range end.
 */
#include "Capture/StreamClock.h"

#include <cmath>
#include <limits>

namespace StreamClock {

int clampSend(int fps)
{
    return fps < 5 ? 5 : fps > 30 ? 30 : fps;
}

int radio(int fps)
{
    const int clamped = clampSend(fps);
    int best = radios.first();
    for (int r : radios) {
        // Strictly nearer, so on a tie the earlier, smaller entry of the ascending list stays.
        if (std::abs(r - clamped) < std::abs(best - clamped))
            best = r;
    }
    return best;
}

int sendFPS(std::optional<int> packet, int fallback)
{
    return clampSend(packet.value_or(fallback));
}

std::optional<int> captureFPS(int wanted, const QList<Range> &ranges)
{
    QList<Range> kept;
    for (const Range &r : ranges) {
        if (r.min <= r.max && r.max > 0) // false for NaN
            kept.append(r);
    }
    if (kept.isEmpty())
        return std::nullopt;
    const double target = clampSend(wanted);
    for (const Range &r : kept) {
        // The slack lets a range ending at 29.995 still hold 30.
        if (target >= r.min - 0.01 && target <= r.max + 0.01)
            return int(target);
    }
    double best = kept.first().min;
    double bestDistance = std::abs(best - target);
    for (const Range &r : kept) {
        for (double end : {r.min, r.max}) {
            const double distance = std::abs(end - target);
            // The margin keeps rounding noise from replacing an equally near end found earlier.
            if (distance < bestDistance - 0.0001) {
                best = end;
                bestDistance = distance;
            }
        }
    }
    const double rounded = std::round(best); // halves away from zero
    // A lone range (0, 0.3) has 0.3 as its nearest end, which rounds to 0 and gives nothing.
    if (!(rounded >= 1) || rounded > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(rounded);
}

}
