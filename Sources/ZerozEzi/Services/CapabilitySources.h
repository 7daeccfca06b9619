#pragma once
#include <QString>
#include <optional>

// Where a capability is served from.
enum class CapabilitySource { Local, System, Personal };

namespace CapabilitySources {
[[nodiscard]] QString toString(CapabilitySource source); // "local", "system", "personal"
[[nodiscard]] std::optional<CapabilitySource> fromString(const QString &raw);
}
