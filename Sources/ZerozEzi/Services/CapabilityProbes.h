#pragma once
#include "Services/CapError.h"
#include "Services/CapabilityIds.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

// Trying a capability item before the pupil relies on it, and the one real call the catalogue
// makes: speech synthesis through an OpenAI-compatible "/audio/speech". Each operation starts
// its request and returns at once; the completion runs exactly once, on the calling thread
// when no request is needed, else on the request's own background thread.
namespace CapabilityHub {

// Where and how to call one item.
struct Endpoint {
    QString base;     // trailing "/" tolerated
    QString key;      // may be empty; "Bearer " is sent anyway
    QString model;    // empty: the request's default
    QString voice;    // empty: "clone"
    bool vision = false;
    QString itemId;   // copied into errors
    CapabilitySource source = CapabilitySource::System; // how a 401 reads
    bool operator==(const Endpoint &) const = default;
};

// How long each request may take; tests shorten them.
struct ProbeLimits {
    int systemMs = 12000;
    int chatMs = 20000;
    int speakMs = 60000;
};
void setProbeLimits(ProbeLimits limits);

// The configured gateway base (RODAZA_GATEWAY_BASE and the other overrides included).
[[nodiscard]] QString systemGatewayBase();
// "//a/b//" -> "a/b"; blanks are kept.
[[nodiscard]] QString trimOuterSlashes(const QString &text);
// The base without leading and trailing "/" (blanks kept), then the path; nullopt when that
// is no http(s) address with a host. ("//h//", "/x") -> nullopt; ("http://h//", "/x") -> "http://h/x".
[[nodiscard]] std::optional<QString> probeAddress(const QString &base, const QString &path);

using TestDone = std::function<void(const CapabilityTestResult &)>;
using SpeakOutcome = std::variant<QByteArray, CapError>;
using SpeakDone = std::function<void(const SpeakOutcome &)>;

// Local engines pass at once; a language model gets a tiny chat request, a synthesiser says
// "试", a recogniser with base and key counts as configured.
void test(CapabilityKind cap, const QString &itemId, const std::optional<Endpoint> &endpoint, TestDone completion);
// GET <gateway>/models without a key: any answer from 200 to 499 counts as reachable.
void testSystem(CapabilityKind cap, TestDone completion);
// WAV audio of text, or the failure; the bytes are not examined.
void speak(const QString &text, const Endpoint &endpoint, SpeakDone completion);
}
