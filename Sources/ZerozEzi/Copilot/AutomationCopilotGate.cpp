#include "AutomationCopilotGate.h"

#include "Support/LaterDeleter.h"

#include "Support/Clock.h"

#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <future>
#include <thread>

using namespace AiAutomationCopilot;

namespace {

// The model's reply or the time limit, whichever comes first, for the one coroutine waiting.
struct ReplyRace {
    std::optional<QString> reply; // nullopt: the limit came first
    bool settled = false;
    std::coroutine_handle<> waiter;

    void settle(std::optional<QString> r)
    {
        if (settled)
            return;
        settled = true;
        reply = std::move(r);
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

struct FirstOfRace {
    std::shared_ptr<ReplyRace> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    std::optional<QString> await_resume() const { return race->reply; }
};

// Runs on by itself once its task is dropped, so a late reply still ends here.
QCoro::Task<> deliver(QCoro::Task<QString> call, std::shared_ptr<ReplyRace> race)
{
    QString reply = co_await call;
    race->settle(std::move(reply));
}

// A model function that never returns keeps only its own thread; the caller goes on with an
// empty reply at the limit.
QString boundedReply(const AutomationCopilotGate::ModelPost &post, const QString &prompt, int limitMs)
{
    const auto reply = std::make_shared<std::promise<QString>>();
    std::future<QString> answer = reply->get_future();
    std::thread worker([post, prompt, reply] {
        pthread_setname_np(pthread_self(), "copilot-model");
        try {
            reply->set_value(post(prompt));
        } catch (...) {
            reply->set_exception(std::current_exception());
        }
    });
    worker.detach();
    if (answer.wait_for(std::chrono::milliseconds(std::max(limitMs, 0))) != std::future_status::ready)
        return {};
    return answer.get();
}

} // namespace

struct AutomationCopilotGate::State {
    double dedupWindowSec = 0;
    double dismissCooldownSec = 0;
    int aiCallCount = 0;
    SecondsClock clock;
    QHash<QString, double> seenFingerprints;
    QHash<QString, double> dismissedCategories;

    // A negative age (the clock went back) counts as inside the window.
    static bool within(double now, const QHash<QString, double> &entries, const QString &key, double window)
    {
        const auto it = entries.constFind(key);
        return it != entries.cend() && now - it.value() < window;
    }

    // Entries that can no longer quiet anything go, so a map holds no more than the
    // situations of its last window.
    static void prune(QHash<QString, double> &entries, double now, double window)
    {
        entries.removeIf([&](const auto &entry) { return !(now - entry.value() < window); });
    }

    GateVerdict verdict(const SnapshotInput &input, const QStringList &codes) const
    {
        if (codes.isEmpty())
            return {false, QStringLiteral("short_circuit_healthy_green")};
        const double now = clock();
        for (const QString &code : codes) {
            if (within(now, dismissedCategories, code, dismissCooldownSec))
                return {false, QStringLiteral("suppressed_user_dismissed")};
        }
        if (within(now, seenFingerprints, computeFingerprint(input), dedupWindowSec))
            return {false, QStringLiteral("suppressed_duplicate_fingerprint")};
        return {true, QStringLiteral("gate_open")};
    }

    // Everything before the model call. A shut gate gives the quiet decision and records
    // nothing; an open one records the fingerprint and gives the rule decision.
    std::optional<CopilotDecision> open(const SnapshotInput &input, const QStringList &codes, bool isRecordingVoice,
                                        bool isStreamingChat, CopilotDecision &quiet)
    {
        const GateVerdict v = isRecordingVoice || isStreamingChat
            ? GateVerdict{false, QStringLiteral("suppressed_busy_studying")}
            : verdict(input, codes);
        if (!v.mayAsk) {
            quiet = CopilotDecision();
            quiet.anomalies = codes;
            quiet.gateReason = v.reason;
            return std::nullopt;
        }
        const double now = clock();
        prune(seenFingerprints, now, dedupWindowSec);
        seenFingerprints.insert(computeFingerprint(input), now);
        ++aiCallCount;
        return fallbackRuleDecision(input, codes, QStringLiteral("rule_fallback"));
    }

    // A chosen action the pupil dismissed stays named but quiet.
    void quietDismissedAction(CopilotDecision &decision) const
    {
        if (within(clock(), dismissedCategories, decision.actionId, dismissCooldownSec)) {
            decision.needNotify = false;
            decision.gateReason = QStringLiteral("suppressed_action_dismissed");
        }
    }
};

double AutomationCopilotGate::wallSeconds()
{
    return double(Clock::system().now().toMSecsSinceEpoch()) / 1000.0;
}

AutomationCopilotGate::AutomationCopilotGate(double dedupWindowSec, double dismissCooldownSec, SecondsClock clock)
    : m_state(std::make_shared<State>())
{
    m_state->dedupWindowSec = dedupWindowSec;
    m_state->dismissCooldownSec = dismissCooldownSec;
    m_state->clock = clock ? std::move(clock) : SecondsClock(&wallSeconds);
}

double AutomationCopilotGate::dedupWindowSec() const { return m_state->dedupWindowSec; }
void AutomationCopilotGate::setDedupWindowSec(double seconds) { m_state->dedupWindowSec = seconds; }
double AutomationCopilotGate::dismissCooldownSec() const { return m_state->dismissCooldownSec; }
void AutomationCopilotGate::setDismissCooldownSec(double seconds) { m_state->dismissCooldownSec = seconds; }
int AutomationCopilotGate::aiCallCount() const { return m_state->aiCallCount; }
QHash<QString, double> AutomationCopilotGate::seenFingerprints() const { return m_state->seenFingerprints; }
QHash<QString, double> AutomationCopilotGate::dismissedCategories() const { return m_state->dismissedCategories; }

void AutomationCopilotGate::dismiss(const QString &category)
{
    if (category.isEmpty())
        return;
    State &s = *m_state;
    const double now = s.clock();
    State::prune(s.dismissedCategories, now, s.dismissCooldownSec);
    s.dismissedCategories.insert(category, now);
}

GateVerdict AutomationCopilotGate::shouldInvokeAI(const SnapshotInput &input, const std::optional<QStringList> &anomalies,
                                                  bool isRecordingVoice, bool isStreamingChat) const
{
    // The busy test comes first and looks at nothing else.
    if (isRecordingVoice || isStreamingChat)
        return {false, QStringLiteral("suppressed_busy_studying")};
    return m_state->verdict(input, anomalies ? *anomalies : detectAnomalies(input));
}

CopilotDecision AutomationCopilotGate::evaluate(const SnapshotInput &input, bool isRecordingVoice,
                                                bool isStreamingChat, const ModelPost &llmPost, int limitMs)
{
    State &s = *m_state;
    const QStringList codes = detectAnomalies(input);
    CopilotDecision quiet;
    std::optional<CopilotDecision> decision = s.open(input, codes, isRecordingVoice, isStreamingChat, quiet);
    if (!decision)
        return quiet;
    if (llmPost)
        decision = parseCopilotResponse(boundedReply(llmPost, systemPrompt(), limitMs), input, codes);
    s.quietDismissedAction(*decision);
    return *decision;
}

QCoro::Task<CopilotDecision> AutomationCopilotGate::evaluateAsync(SnapshotInput input, bool isRecordingVoice,
                                                                  bool isStreamingChat, ModelCall llmCall, int limitMs)
{
    const QStringList codes = detectAnomalies(input);
    CopilotDecision quiet;
    std::optional<CopilotDecision> decision = m_state->open(input, codes, isRecordingVoice, isStreamingChat, quiet);
    if (!decision)
        co_return quiet;
    if (!llmCall) {
        m_state->quietDismissedAction(*decision);
        co_return *decision;
    }
    // The gate may die while the model works; only a weak hold crosses the suspension.
    const std::weak_ptr<State> weak = m_state;
    const auto race = std::make_shared<ReplyRace>();
    // Resuming inside the timer's signal: the timer goes later.
    const std::unique_ptr<QTimer, LaterDeleter> limit(new QTimer);
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &QTimer::timeout, limit.get(), [race] { race->settle(std::nullopt); });
    limit->start(limitMs);
    (void)deliver(llmCall(systemPrompt()), race);
    // A named awaiter: GCC 12 can destroy a temporary with a destructor in a co_await
    // operand twice, which here released the shared race twice.
    FirstOfRace first{race};
    const std::optional<QString> reply = co_await first;
    limit->stop();
    CopilotDecision parsed = parseCopilotResponse(reply.value_or(QString()), input, codes);
    if (const std::shared_ptr<State> s = weak.lock())
        s->quietDismissedAction(parsed);
    co_return parsed;
}
