#pragma once
#include <QList>
#include <QString>
#include <optional>

// What a capability does; every per-kind table is in this order.
enum class CapabilityKind { Llm, Asr, Tts };

namespace CapabilityKinds {
[[nodiscard]] const QList<CapabilityKind> &all(); // llm, asr, tts
[[nodiscard]] QString toString(CapabilityKind kind); // "llm", "asr", "tts"
// Exact, case-sensitive: "LLM" -> nullopt.
[[nodiscard]] std::optional<CapabilityKind> fromString(const QString &raw);
}
