/*
 * Wall time is read in UTC; elapsed time uses steady_clock, which clock changes cannot move.
 */
#include "Clock.h"

#include <chrono>

Clock Clock::system()
{
    return Clock{
        [] { return QDateTime::currentDateTimeUtc(); },
        [] {
            using namespace std::chrono;
            return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        },
    };
}
