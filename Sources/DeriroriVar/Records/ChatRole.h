#pragma once
#include <QString>
#include <optional>

// Who speaks in a bubble; the raw text is its stored form.
enum class ChatRole { User, Assistant, Parent };

namespace ChatRoles {
[[nodiscard]] QString toString(ChatRole role); // "user", "assistant", "parent"
[[nodiscard]] std::optional<ChatRole> fromString(const QString &raw);
}
