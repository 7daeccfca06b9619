#pragma once
#include "Copilot/AiAutomationCopilot.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Whether a snapshot may go to the model, and why not.
struct GateVerdict {
    bool mayAsk = false;
    QString reason; // "gate_open", "suppressed_busy_studying", ...
    bool operator==(const GateVerdict &) const = default;
};

// Keeps the copilot from nagging: quiet while the pupil talks or an answer streams, when
// nothing is wrong, while a dismissed category cools down, and for a situation already
// handled within the dedup window. Not thread-safe: one thread calls it (the main one).
class AutomationCopilotGate
{
public:
    using SecondsClock = std::function<double()>;
    // Given the system prompt, sends the snapshot along and returns the model's raw reply;
    // an empty text on failure. Blocks until the reply, on a thread of its own (see evaluate).
    using ModelPost = std::function<QString(const QString &systemPrompt)>;
    // The same, awaited: its task completes on the calling thread (an HTTP call through the
    // desk's client, say). Not a capturing coroutine lambda; a lambda returning a task is fine.
    using ModelCall = std::function<QCoro::Task<QString>(const QString &systemPrompt)>;
    // How long evaluate and evaluateAsync wait for the model by default.
    static constexpr int modelLimitMs = 30 * 1000;

    // Seconds since 1970-01-01 UTC.
    [[nodiscard]] static double wallSeconds();

    AutomationCopilotGate(double dedupWindowSec, double dismissCooldownSec, SecondsClock clock = &wallSeconds);

    [[nodiscard]] double dedupWindowSec() const;
    void setDedupWindowSec(double seconds);
    [[nodiscard]] double dismissCooldownSec() const;
    void setDismissCooldownSec(double seconds);
    [[nodiscard]] int aiCallCount() const;
    // Fingerprint -> when the gate last opened for it; category -> when last dismissed.
    // Entries whose window has passed are dropped as the gate goes.
    [[nodiscard]] QHash<QString, double> seenFingerprints() const;
    [[nodiscard]] QHash<QString, double> dismissedCategories() const;

    // Quiets a category (an anomaly code or an action id); empty is ignored.
    void dismiss(const QString &category);
    // Changes nothing. Without codes, detectAnomalies of the snapshot.
    [[nodiscard]] GateVerdict shouldInvokeAI(const AiAutomationCopilot::SnapshotInput &input,
                                             const std::optional<QStringList> &anomalies,
                                             bool isRecordingVoice, bool isStreamingChat) const;
    // The whole decision, blocking for at most limitMs while a copy of the model function runs
    // on a thread of its own: never call this with a model function from the main thread; use
    // evaluateAsync there. A function still out at the limit counts as an empty reply; it runs
    // on to its end and its reply is dropped, so it must own what it uses (capture by value).
    [[nodiscard]] AiAutomationCopilot::CopilotDecision evaluate(const AiAutomationCopilot::SnapshotInput &input,
                                                                bool isRecordingVoice, bool isStreamingChat,
                                                                const ModelPost &llmPost = {}, int limitMs = modelLimitMs);
    // The same with an awaited model call, waiting at most limitMs for it; resumes on the
    // calling thread. The gate's bookkeeping happens before the call. A call still out at the
    // limit counts as an empty reply, and its late reply is dropped. When the gate is destroyed
    // while the model works, the decision still arrives, without the dismissed-action check.
    [[nodiscard]] QCoro::Task<AiAutomationCopilot::CopilotDecision>
    evaluateAsync(AiAutomationCopilot::SnapshotInput input, bool isRecordingVoice, bool isStreamingChat,
                  ModelCall llmCall, int limitMs = modelLimitMs);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
