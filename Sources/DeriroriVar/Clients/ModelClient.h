#pragma once
#include "Chat/ChatPlain.h"
#include "Chat/LLMDefaults.h"
#include "Services/ModelBook.h"
#include "Support/Clock.h"
#include "Support/HttpClient.h"
#include "Support/Places.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class CapabilityRoute;
struct CropqLLM;

// How long a model call may take. The watchdog of a streamed answer: no text for firstToken
// after the request was sent, or a pause of stall after text came, ends it; checked every tick.
struct ModelClientLimits {
    std::chrono::milliseconds firstToken = ChatPlain::firstTokenLimit;
    std::chrono::milliseconds stall = ChatPlain::stallLimit;
    std::chrono::milliseconds tick{1000};
    // Bounds a streamed answer even when its time-out does not (59 s or more).
    std::chrono::milliseconds longest{15 * 60 * 1000};
    qint64 replyCap = 4 * 1024 * 1024;
    int probeMs = 20000;
};

// The one way the desk talks to a language model: the streamed chat of every answer, the
// short connection probes, and a one-shot completion. Every call resolves its route first, so
// the key in use is never the caller's choice alone: a personal key goes only to its own
// provider, the weekly key only to the gateway. Calls never throw: a failure is a Chinese line.
// Awaited on the main thread (deltas arrive there); the client, its HTTP client and its route
// outlive every call.
class ModelClient {
public:
    struct Reply {
        QString text;      // visible answer, the rating line removed; empty on failure
        QString reasoning; // never collected
        QString error;     // empty when the call produced an answer (maybe an empty one)
        QString model;     // the model that answered; empty on failure
        bool cutAtLimit = false; // the provider stopped at its token limit ("length")
        // "DeepSeek · deepseek-chat" when the pupil's own key carried the call, answered or not;
        // empty for the gateway and for an account's providers.
        QString ownRoute;
        // The gateway carried the call with the weekly key, answered or not, or was the route
        // and had no key for it.
        bool gateway = false;
        bool operator==(const Reply &) const = default;
    };

    using Delta = std::function<void(const QString &text, const QString &reasoning)>;
    struct ChatRequest {
        QString base;
        QString key; // the pupil's own key; routing decides whether it is used
        QString model;
        QString system;
        QString user;
        std::optional<QByteArray> jpeg;
        std::optional<QList<QByteArray>> jpegs; // used instead of jpeg when not empty
        double timeout = 60;                    // seconds; below 59 it bounds the whole exchange
        std::optional<int> maxTokens;           // below 1: none sent
        bool scoreCrop = false;                 // ask for and record the crop rating
        std::optional<QString> headerModel;     // "X-Rodaza-Model", also the body's model
        Delta onDelta;                          // the whole visible text so far, never an increment
        // Ends the call early (the pupil stopped it): the reply is then "模型没有返回".
        std::shared_ptr<HttpClient::Stopper> stopper;
    };

    using Limits = ModelClientLimits;

    // The model's crop rating of one answer, with the model that gave it.
    using RatingSink = std::function<void(const CropqLLM &rating, const QString &model)>;

    // firstRun: where a pasted first-run key is tried; by default the first-run vendor's own
    // base with the first-run preset's model.
    ModelClient(const HttpClient &http, CapabilityRoute &route, Limits limits = {}, RatingSink ratings = {},
                std::optional<ModelPreset> firstRun = defaultFirstRun(), Clock clock = Clock::system(),
                EnvMap env = Places::processEnvironment());

    [[nodiscard]] QCoro::Task<Reply> chat(ChatRequest request) const;

    // One Chinese line; it starts with "连通 ·" and holds "HTTP 200" when the model answered.
    [[nodiscard]] QCoro::Task<QString> probe(QString base, QString key, QString model) const;
    struct FirstRun {
        bool ok = false;
        QString message;
        bool operator==(const FirstRun &) const = default;
    };
    [[nodiscard]] QCoro::Task<FirstRun> probeFirstRunKey(QString key) const;
    // Where the first-run key is tried, and so where the desk then asks with it.
    [[nodiscard]] const std::optional<ModelPreset> &firstRun() const { return m_firstRun; }
    void setFirstRun(std::optional<ModelPreset> preset) { m_firstRun = std::move(preset); }
    // "连通 · 0ms · HTTP 200" when the key works, else the failure line.
    [[nodiscard]] QCoro::Task<QString> probeDeepSeekKey(QString key) const;
    // Codes: 1 no usable model, 2 no text, an HTTP status, a URL error code (UrlCode), or 3840
    // for a body that is not JSON.
    using Completion = Result<QString, Failure<int>>;
    [[nodiscard]] QCoro::Task<Completion> completeOnce(QString base, QString key, QString model, QString system,
                                                       QString user, double timeout, int maxTokens) const;

    // " api.x.com/v1/ " -> "https://api.x.com/v1"; ".../Chat/Completions/" loses that path.
    [[nodiscard]] static std::optional<QString> cleanBase(const QString &base);
    // Adds "thinking": {"type": "disabled"} where the landed thinking rule says so.
    [[nodiscard]] static QJsonObject withThinkingOff(QJsonObject body, const QString &base, const QString &model,
                                                     const EnvMap &env);
    [[nodiscard]] static QString probeLine(int code, qint64 ms);
    // nullopt when the body says nothing either way.
    [[nodiscard]] static std::optional<bool> chatReplyEmpty(const QByteArray &body);
    [[nodiscard]] static QString textOf(const QJsonValue &value);
    // At most 20 characters of the first choice's text; a longer one cut there ends in "…".
    [[nodiscard]] static QString firstRunReply(const QByteArray &body);
    [[nodiscard]] static std::optional<ModelPreset> defaultFirstRun();
    // The name of a route that carries the pupil's own key ("DeepSeek · deepseek-chat"); empty
    // for any other route.
    [[nodiscard]] static QString ownRoute(const LLMDefaults::CallRoute &route, const QString &ownKey);
    // The pupil's key tried with one short question at that base and model, never at the
    // gateway: "连接成功（<model>，<n> ms）：…" or "失败：…".
    [[nodiscard]] QCoro::Task<FirstRun> probeOwnKey(QString base, QString key, QString model) const;

    static constexpr int jsonErrorCode = 3840;

private:
    struct ProbeHit {
        int status = 0;
        QString line;
    };
    [[nodiscard]] QCoro::Task<ProbeHit> sendProbe(HttpClient::Request request, bool noteEmptyChat) const;
    [[nodiscard]] QCoro::Task<ProbeHit> modelsProbe(QString base, QString key, QString model) const;
    [[nodiscard]] QCoro::Task<Reply> streamed(ChatRequest request, LLMDefaults::CallRoute route) const;
    [[nodiscard]] HttpClient::Request chatPost(const QUrl &url, const QString &key, const QJsonObject &body,
                                               int timeoutMs) const;

    const HttpClient &m_http;
    CapabilityRoute &m_route;
    Limits m_limits;
    RatingSink m_ratings;
    std::optional<ModelPreset> m_firstRun;
    Clock m_clock;
    EnvMap m_env;
};
