#pragma once
#include <QString>
#include <optional>

// Which way the desk camera (or the phone screen) is turned; written as its raw text.
enum class PoseDir { Up, Down, Left, Right };

namespace PoseDirs {
[[nodiscard]] QString toString(PoseDir dir); // "up", "down", "left", "right"
[[nodiscard]] std::optional<PoseDir> fromString(const QString &raw); // exact, anything else fails
}
