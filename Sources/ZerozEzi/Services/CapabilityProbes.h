#pragma once
#include "Services/CapError.h"
#include "Services/CapabilityIds.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

class HttpClient;

struct CapabilityTestResult {
    bool ok = false;
    QString message;
    QString detail;
    bool operator==(const CapabilityTestResult &) const = default;
};

// Trying a capability item before the pupil relies on it, and the one real call the catalogue
// makes: speech synthesis through an OpenAI-compatible "/audio/speech". Every task completes on
// the thread that awaits it (at once when no request is needed), which needs a running event
// loop; the probes may go away before their tasks end, the HTTP client may not.
class CapabilityProbes {
public:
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
    // How long each request may take.
    struct Limits {
        int systemMs = 12000;
        int chatMs = 20000;
        int speakMs = 60000;
    };
    using SpeakOutcome = std::variant<QByteArray, CapError>;

    // The configured gateway base (RODAZA_GATEWAY_BASE and the other overrides included).
    [[nodiscard]] static QString systemGatewayBase();
    // "//a/b//" -> "a/b"; blanks are kept.
    [[nodiscard]] static QString trimOuterSlashes(const QString &text);
    // The base without leading and trailing "/" (blanks kept), then the path; nullopt when that
    // is no http(s) address with a host. ("//h//", "/x") -> nullopt; ("http://h//", "/x") -> "http://h/x".
    [[nodiscard]] static std::optional<QString> probeAddress(const QString &base, const QString &path);

    explicit CapabilityProbes(const HttpClient &http);
    CapabilityProbes(const HttpClient &http, Limits limits);

    // Local engines pass at once; a language model gets a tiny chat request, a synthesiser says
    // "试", a recogniser with base and key counts as configured.
    [[nodiscard]] QCoro::Task<CapabilityTestResult> test(CapabilityKind cap, QString itemId,
                                                         std::optional<Endpoint> endpoint) const;
    // GET <gateway>/models without a key: any answer from 200 to 499 counts as reachable.
    [[nodiscard]] QCoro::Task<CapabilityTestResult> testSystem(CapabilityKind cap) const;
    // WAV audio of text, or the failure; the bytes are not examined.
    [[nodiscard]] QCoro::Task<SpeakOutcome> speak(QString text, Endpoint endpoint) const;

private:
    QCoro::Task<CapabilityTestResult> chatProbe(Endpoint endpoint) const;
    QCoro::Task<CapabilityTestResult> speechProbe(Endpoint endpoint) const;

    const HttpClient &m_http;
    Limits m_limits;
};
