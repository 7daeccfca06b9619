#pragma once
#include <QList>
#include <QString>
#include <optional>

// What a capability does; every per-kind table is in this order.
enum class CapabilityKind { Llm, Asr, Tts };
// Where a capability is served from.
enum class CapabilitySource { Local, System, Personal };

namespace CapabilityKinds {
[[nodiscard]] const QList<CapabilityKind> &all(); // llm, asr, tts
[[nodiscard]] QString toString(CapabilityKind kind); // "llm", "asr", "tts"
// Exact, case-sensitive: "LLM" -> nullopt.
[[nodiscard]] std::optional<CapabilityKind> fromString(const QString &raw);
}
namespace CapabilitySources {
[[nodiscard]] QString toString(CapabilitySource source); // "local", "system", "personal"
[[nodiscard]] std::optional<CapabilitySource> fromString(const QString &raw);
}

struct ParsedCapabilityId {
    std::optional<CapabilitySource> source;
    QString rest;
    bool valid = false;
    std::optional<CapabilityKind> cap;       // valid system ids
    std::optional<QString> engine;           // valid local ids
    std::optional<QString> providerId;       // valid personal ids
    bool operator==(const ParsedCapabilityId &) const = default;
};

// One catalogue entry; a field that does not apply is the empty text.
struct CapabilityItem {
    QString id;
    CapabilityKind capability = CapabilityKind::Llm;
    CapabilitySource source = CapabilitySource::System;
    QString label;
    QString badge;
    QString origin;
    bool vision = false;
    QString status;
    QString model;
    bool operator==(const CapabilityItem &) const = default;
};

struct CapabilityTestResult {
    bool ok = false;
    QString message;
    QString detail;
    bool operator==(const CapabilityTestResult &) const = default;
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
