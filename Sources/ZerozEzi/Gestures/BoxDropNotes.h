#pragma once
#include <QString>
#include <optional>

// Why the gesture engine dropped a framing in progress, as the crop-quality record words it.
enum class BoxDropNote { ReleasedUnformed, HandLost };

namespace BoxDropNotes {
[[nodiscard]] QString toString(BoxDropNote note); // "released_unformed", "hand_lost"
[[nodiscard]] std::optional<BoxDropNote> fromString(const QString &raw); // exact
}
