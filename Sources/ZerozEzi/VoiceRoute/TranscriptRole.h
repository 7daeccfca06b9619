#pragma once
#include <QString>

// How a chat role is named in saved transcripts.
namespace TranscriptRole {
// "user" -> "你", "assistant" -> "zu", "parent" -> "父母"; others unchanged.
[[nodiscard]] QString label(const QString &role);
}
