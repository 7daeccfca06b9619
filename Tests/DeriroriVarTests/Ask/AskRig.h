#pragma once
#include "SessionAskKit.h"

#include "Ask/AskPipeline.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Clients/WeeklyKeySource.h"
#include "Support/ChatRequests.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TraceLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <mutex>

// The service's gateway for the whole test binary: the built-in presets read their base once,
// so it is set before the first test and each test says how it answers.
class Gateway {
public:
    static Gateway &instance();
    void answer(LoopbackHttpServer::Handler handler);
    [[nodiscard]] QList<HttpRequest> requests() const { return m_server.requests(); }
    [[nodiscard]] qsizetype seen() const { return m_server.requests().size(); }
    [[nodiscard]] QString base() const { return m_server.baseUrl() + QStringLiteral("/v1"); }

private:
    Gateway();
    LoopbackHttpServer m_server;
    mutable std::mutex m_lock;
    LoopbackHttpServer::Handler m_handler;
};

class FixedWeeklyKey final : public WeeklyKeySource {
public:
    QCoro::Task<WeeklyKeyPeek> peek() override { co_return WeeklyKeyPeek(value); }
    WeeklyKeyPeek value;
};

// A session whose answers come from a loopback provider of the pupil's own (key "sk-own") and,
// on failover, from the gateway with the weekly key "wk-1". Quick watchdogs, so a stalled
// answer ends within a second.
struct AskRig {
    // secrets: the session's secret store; secrets in memory (kit.secrets) unless given.
    explicit AskRig(ModelClient::Limits limits = quickLimits(), std::unique_ptr<SecretStore> secrets = nullptr);
    // Watchdogs that end a stalled answer within a second.
    [[nodiscard]] static ModelClient::Limits quickLimits();
    // Runs the ask to its end.
    void ask(AskRequest request);
    [[nodiscard]] QList<HttpRequest> providerRequests() const { return provider.requests(); }
    [[nodiscard]] const ChatMessage &answer() const { return store->chat()->messages().last(); }
    [[nodiscard]] QStringList trace() const { return traceLines(kit.env); }
    // Reveals whatever waits, one tick at a time.
    void revealAll();

    SessionKit kit;
    LoopbackHttpServer provider;
    FixedWeeklyKey weekly;
    std::unique_ptr<SessionStore> store;
    CapabilityRoute route;
    ModelClient models;
    AskPipeline &pipeline;
    ChatState &chat;
    QStringList spoken;
    QStringList statuses; // every status line, in order
    int archived = 0;
};

// "data: {...}\n\n" with one streamed piece of text.
QByteArray sse(const QString &text);
QJsonObject bodyOf(const HttpRequest &request);
