/*
 * Gives a battery reading its display line, and hands out a cached line just while it is young
 * enough.
 */
#include "PhoneBatteryReading.h"

#include "PhoneBatteryText.h"

QString PhoneBatteryReading::line() const
{
    return PhoneBatteryText::format(level, charging, temperatureC, known);
}

std::optional<QString> PhoneBatteryCache::freshLine(double now) const
{
    const double age = now - fetchedAt;
    if (age >= 0 && age < ttl)
        return line;
    return std::nullopt;
}
