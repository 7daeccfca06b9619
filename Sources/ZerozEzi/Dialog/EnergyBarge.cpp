/*
 * Measures blocks of float samples in dBFS and compares the level with a fixed gate. The meter
 * takes its level and gate result from these functions, then carries two amounts of time from call
 * to call: how long the gate was exceeded and how much cool-down is left. Both are counted in
 * samples rather than by a clock, so a block that isn't pushed doesn't shorten the cool-down.
 */
#include "EnergyBarge.h"

#include "Support/FixedPoint.h"

#include <cmath>
#include <limits>

namespace EnergyBarge {

double rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const float s : samples)
        sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size()));
}

double dbfs(double rms)
{
    return rms > 0 ? 20.0 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

double dbfs(std::span<const float> samples)
{
    return dbfs(rms(samples));
}

bool aboveGate(double level)
{
    return level > thresholdDBFS;
}

bool aboveGateRMS(double value)
{
    return value > 0 && aboveGate(dbfs(value));
}

bool aboveGate(std::span<const float> samples)
{
    return !samples.empty() && aboveGateRMS(rms(samples));
}

QString liveProof(double level)
{
    return QStringLiteral("energy barge tts db=")
        + (std::isfinite(level) ? FixedPoint::text(level, 1) : QStringLiteral("-inf"));
}

} // namespace EnergyBarge

EnergyBargeTick EnergyBargeMeter::push(std::span<const float> samples, double sampleRate)
{
    const double rate = sampleRate > 0 ? sampleRate : double(EnergyBarge::sampleRate);
    const double duration = double(samples.size()) / rate;
    const double level = EnergyBarge::dbfs(samples);
    const bool above = EnergyBarge::aboveGate(level);
    if (cooldownRemaining > 0) {
        cooldownRemaining = std::max(0.0, cooldownRemaining - duration);
        // Repeated subtraction can leave a tiny rest, which would keep the meter deaf for one more
        // block. With 1600-sample blocks at 16000, five blocks use up the 0.5 s and the sixth may
        // fire.
        if (cooldownRemaining < 1e-6)
            cooldownRemaining = 0;
        // The block that ends the cool-down isn't counted itself.
        overSeconds = 0;
        return {level, above, false};
    }
    if (above && duration > 0) {
        overSeconds += duration;
        // The allowance lets nine 80-sample blocks (exactly 720 samples) fire despite rounding.
        if (overSeconds + 1e-9 >= EnergyBarge::sustainSeconds) {
            overSeconds = 0;
            cooldownRemaining = EnergyBarge::cooldownSeconds;
            return {level, true, true};
        }
        return {level, true, false};
    }
    // One block at or below the gate, or an empty one, discards the time gathered so far.
    overSeconds = 0;
    return {level, false, false};
}
