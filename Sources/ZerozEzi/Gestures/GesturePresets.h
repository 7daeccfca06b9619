#pragma once
#include <QList>
#include <QString>
#include <optional>

// How eager the legacy pinch-box path is, as the settings list names it.
enum class GesturePreset { Stable, Standard, Sensitive };

namespace GesturePresets {
[[nodiscard]] QString toString(GesturePreset preset);         // "stable", "standard", "sensitive"
[[nodiscard]] std::optional<GesturePreset> fromString(const QString &raw); // exact, case-sensitive
[[nodiscard]] QString title(GesturePreset preset);            // what the settings list shows
[[nodiscard]] const QList<GesturePreset> &allCases();
// The saved choice; anything but "standard" or "sensitive" (absent too) -> stable.
[[nodiscard]] GesturePreset resolve(const std::optional<QString> &raw);
}
