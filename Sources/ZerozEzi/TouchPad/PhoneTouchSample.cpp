/*
 * Builds touch samples and converts their phase to and from its word; the match is exact, so
 * "Down" gives no phase.
 */
#include "PhoneTouchSample.h"

#include <algorithm>

PhoneTouchSample::PhoneTouchSample(Phase phase, double x, double y, double time, int fingers)
    : phase(phase), x(x), y(y), time(time), fingers(std::max(1, fingers))
{
}

QString PhoneTouchSample::toString(Phase phase)
{
    switch (phase) {
    case Phase::Down: return QStringLiteral("down");
    case Phase::Move: return QStringLiteral("move");
    case Phase::Up: return QStringLiteral("up");
    case Phase::Cancel: return QStringLiteral("cancel");
    }
    return {};
}

std::optional<PhoneTouchSample::Phase> PhoneTouchSample::fromString(const QString &raw)
{
    // Compares with the words of toString, which keeps both directions in step; a new phase must
    // join this list too.
    for (const Phase phase : {Phase::Down, Phase::Move, Phase::Up, Phase::Cancel}) {
        if (toString(phase) == raw)
            return phase;
    }
    return std::nullopt;
}
