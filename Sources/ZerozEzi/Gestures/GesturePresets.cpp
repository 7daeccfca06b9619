/*
 * Maps gesture presets to stored names and display titles, and turns a stored name back into a
 * preset, with Stable as the fallback in resolve().
 */
#include "Gestures/GesturePresets.h"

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
    // Searches by way of toString(), so the names are spelled in one place; the match is exact,
    // including case.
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
    // Null, unknown text and "stable" itself all end at Stable. The dereference holds because both
    // names tested come from toString(), which fromString() reverses.
    if (raw && (*raw == toString(GesturePreset::Standard) || *raw == toString(GesturePreset::Sensitive)))
        return *fromString(*raw);
    return GesturePreset::Stable;
}

}
