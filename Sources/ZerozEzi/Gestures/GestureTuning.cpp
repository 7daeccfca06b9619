#include "Gestures/GestureTuning.h"

namespace MisTouchGate {

double tipSpeed(double distance, double dt)
{
    if (dt > 0.001 && dt < 0.5 && distance >= 0)
        return distance / dt * referenceLongEdge;
    return 0;
}

}

namespace GesturePresets {

QString toString(GesturePreset preset)
{
    switch (preset) {
    case GesturePreset::Stable: return QStringLiteral("stable");
    case GesturePreset::Standard: return QStringLiteral("standard");
    case GesturePreset::Sensitive: return QStringLiteral("sensitive");
    }
    return {};
}

std::optional<GesturePreset> fromString(const QString &raw)
{
    for (const GesturePreset preset : allCases()) {
        if (toString(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

QString title(GesturePreset preset)
{
    switch (preset) {
    case GesturePreset::Stable: return QStringLiteral("稳妥（推荐，不易误触）");
    case GesturePreset::Standard: return QStringLiteral("标准");
    case GesturePreset::Sensitive: return QStringLiteral("灵敏（容易误触）");
    }
    return {};
}

const QList<GesturePreset> &allCases()
{
    static const QList<GesturePreset> cases{GesturePreset::Stable, GesturePreset::Standard, GesturePreset::Sensitive};
    return cases;
}

GesturePreset resolve(const std::optional<QString> &raw)
{
    if (raw && (*raw == toString(GesturePreset::Standard) || *raw == toString(GesturePreset::Sensitive)))
        return *fromString(*raw);
    return GesturePreset::Stable;
}

}

const GestureTuning GestureTuning::stable{0.36, 0.22, 0.04, 0.06, 0.85, true};
const GestureTuning GestureTuning::standard{0.42, 0.18, 0.10, 0.03, 0.45, false};
const GestureTuning GestureTuning::sensitive{0.46, 0.12, 0.08, 0.03, 0.30, false};

GestureTuning GestureTuning::preset(GesturePreset preset)
{
    switch (preset) {
    case GesturePreset::Stable: return stable;
    case GesturePreset::Standard: return standard;
    case GesturePreset::Sensitive: return sensitive;
    }
    return stable;
}
