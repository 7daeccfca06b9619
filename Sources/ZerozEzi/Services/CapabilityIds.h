#pragma once
#include "Services/CapabilityItem.h"
#include "Services/CapabilityKinds.h"
#include "Services/CapabilitySources.h"

#include <QString>
#include <optional>

struct ParsedCapabilityId {
    std::optional<CapabilitySource> source;
    QString rest;
    bool valid = false;
    std::optional<CapabilityKind> cap;       // valid system ids
    std::optional<QString> engine;           // valid local ids
    std::optional<QString> providerId;       // valid personal ids
    bool operator==(const ParsedCapabilityId &) const = default;
};

// Identifiers are "<source>:<rest>", such as "system:llm", "local:phone", "personal:acct-42".
namespace CapabilityIds {
// Joined as given, without trimming: (local, " x ") -> "local: x ".
[[nodiscard]] QString make(CapabilitySource source, const QString &rest);
// " SYSTEM : TTS " -> system, rest "TTS", cap tts. Never fails; unusable ids are not valid.
[[nodiscard]] ParsedCapabilityId parse(const QString &id);
// The source of a valid identifier: "personal:" -> nullopt.
[[nodiscard]] std::optional<CapabilitySource> sourceOf(const QString &id);
}
