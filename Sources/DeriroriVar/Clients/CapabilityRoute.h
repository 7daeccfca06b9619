#pragma once
#include "Chat/LLMDefaults.h"
#include "Services/CapabilityItem.h"
#include "Services/CapabilityProbes.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

class AccountProvidersSync;
class AccountSession;
class CapabilityHub;
class HttpClient;
class QAudioBuffer;
class WeeklyKeySource;

// Turns a capability (language model, recognition, synthesis) into something callable: an
// endpoint, the route of one chat call, or the desk's own engine. Nothing is kept between
// calls: each one reads the catalogue's choice, the providers file, the capabilities file, the
// secret store and the weekly key again, so a change takes effect on the next call; callers
// route once per request, not per streamed piece.
// It also keeps the microphone audio of the current listening turn and can have it transcribed
// over HTTP: by the pupil's own recognition provider, or by the gateway when the desk's own
// dictation failed.
// Awaited on the main thread; its services outlive it. noteMicBuffer may come from any thread.
class CapabilityRoute {
public:
    using Endpoint = CapabilityProbes::Endpoint;
    struct SpeechChoice {
        enum class Kind { Personal, Local, Gateway };
        Kind kind = Kind::Gateway;
        Endpoint endpoint; // empty for Local
        bool operator==(const SpeechChoice &) const = default;
    };

    // Audio kept per turn: 16 kHz mono signed 16-bit little-endian, up to about 47 s.
    static constexpr qsizetype captureCap = 1'500'000;
    // A turn of 10 ms or less is never sent.
    static constexpr qsizetype minimumSent = 320;
    static constexpr int transcribeTimeoutMs = 12'000;

    // env: where the providers file and the gateway base are found.
    CapabilityRoute(CapabilityHub &hub, AccountProvidersSync &providers, WeeklyKeySource &weekly,
                    AccountSession &session, const HttpClient &http, EnvMap env = Places::processEnvironment());

    // "system:llm" with vision, used whenever the catalogue has nothing usable for a chat.
    [[nodiscard]] static CapabilityItem builtInLLMItem();
    // Whether a Chinese voice of the desk's own speech engine is installed.
    [[nodiscard]] static bool ttsLocalReady(const QStringList &dataFolders = espeakDataFolders());
    [[nodiscard]] static QStringList espeakDataFolders();

    // The saved login holds a token.
    [[nodiscard]] QCoro::Task<bool> isSignedIn() const;
    // The item that serves a chat call: the account's providers only while signed in, a
    // personal model without vision never for a picture. signedIn unset: isSignedIn() decides.
    [[nodiscard]] QCoro::Task<CapabilityItem> llmItem(bool hasImage, std::optional<bool> signedIn) const;
    // A personal item's base, model and key (the record's own key, else the secret store's);
    // nullopt without a base.
    [[nodiscard]] QCoro::Task<std::optional<Endpoint>> personalEndpoint(QString itemId, CapabilityKind capability) const;
    // The base, model and key of one chat call, or the line to show instead of calling.
    [[nodiscard]] QCoro::Task<LLMDefaults::CallRoute> resolveLLM(QString requestedBase, QString requestedModel,
                                                                 QString personalKey, bool hasImage,
                                                                 std::optional<bool> signedIn) const;
    // itemId unset: the item in effect for kind. nullopt for an empty, unknown or unusable id.
    [[nodiscard]] QCoro::Task<std::optional<Endpoint>> endpoint(CapabilityKind kind, std::optional<QString> itemId) const;
    // The gateway with the weekly key while it is valid (else no key); never absent.
    [[nodiscard]] QCoro::Task<Endpoint> systemEndpoint(CapabilityKind kind) const;
    [[nodiscard]] QCoro::Task<QString> speechItemId(CapabilityKind kind) const;
    // A personal choice stays personal, even without a usable endpoint (its texts then empty).
    [[nodiscard]] QCoro::Task<SpeechChoice> speechChoice(CapabilityKind cap, bool localReady) const;

    // The listening turn's audio.
    void startCapture();
    // Kept only while capturing; float and 16-bit integer samples of the first channel.
    void noteMicBuffer(const QAudioBuffer &buffer);
    void armPersonal(std::optional<Endpoint> endpoint);
    [[nodiscard]] bool isCapturing() const;
    [[nodiscard]] qsizetype capturedBytes() const;
    // The armed personal endpoint transcribes the turn; empty when none is armed (the audio
    // then stays) or nothing was understood. Disarms and ends the capture.
    [[nodiscard]] QCoro::Task<QString> takePersonalTranscript();
    // The gateway transcribes the turn unless a personal recognition item is in effect (then
    // nothing changes); a non-empty result waits in pendingTranscript.
    QCoro::Task<> fallbackCapturedASR(int generation);
    // Taken (and cleared) by the voice code.
    std::optional<QString> pendingTranscript;

    // 44-byte RIFF header (PCM, mono, 16 kHz, 16 bits) and the samples.
    [[nodiscard]] static QByteArray wav(const QByteArray &pcm);
    // "" for a blank base or key, too little audio or any failure.
    [[nodiscard]] QCoro::Task<QString> transcribe(QByteArray pcm, Endpoint endpoint) const;

private:
    [[nodiscard]] QCoro::Task<std::optional<CapabilityItem>> itemInEffect(CapabilityKind kind) const;
    [[nodiscard]] QString gatewayBase() const;
    [[nodiscard]] QByteArray takeCapture();

    CapabilityHub &m_hub;
    AccountProvidersSync &m_providers;
    WeeklyKeySource &m_weekly;
    AccountSession &m_session;
    const HttpClient &m_http;
    EnvMap m_env;

    mutable std::mutex m_bufLock; // guards m_pcm and m_capturing
    QByteArray m_pcm;
    bool m_capturing = false;
    std::optional<Endpoint> m_personal;
};
