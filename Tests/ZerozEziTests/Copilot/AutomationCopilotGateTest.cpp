/*
 * Tests the gate that decides whether a troubled desk is worth a model call. Busy and healthy
 * desks are turned away first, then situations the user dismissed or the gate has just seen. Once
 * open, the gate stores the fingerprint and counts the call before the model is asked, then parses
 * the reply and checks whether the suggested action was dismissed. Without a model the rule
 * decision is used. Blocking and awaited forms are both covered, including replies that come too
 * late.
 */
#include "Copilot/AutomationCopilotGate.h"
#include "Support/Printers.h"

#include "Support/RunTask.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace AiAutomationCopilot;

namespace {

const QString blackCode = QStringLiteral("SILENT_PARADOX_BLACK_FRAME");

// One gate with the session's windows on a clock the test moves.
struct AutomationCopilotGateTest : ::testing::Test {
    double now = 1000.0;
    // The first window is for repeated fingerprints, the second for dismissals. The lambda reads
    // now on each call, so a test moves the gate through time just by changing that field.
    AutomationCopilotGate gate{120, 1800, [this] { return now; }};

    // This is a full evaluation without a model, not a query: if the gate opens, the fingerprint
    // is stored and the call count rises, which affects later calls in the same test.
    QString reasonFor(const SnapshotInput &in)
    {
        return gate.evaluate(in, false, false).gateReason;
    }
};

QString modelReply(const char *action)
{
    return QStringLiteral("{\"status\":\"SILENT_ERROR\",\"confidence\":0.9,\"action_id\":\"%1\",\"user_message\":\"请看这里\"}")
        .arg(QLatin1String(action));
}

// Model calls as the desk awaits them: one answers at once, the other once release fires.
QCoro::Task<QString> answerNow(QString text)
{
    co_return text;
}

// Text is taken by value so the coroutine owns it while suspended. The timer and the flag are
// plain pointers and must outlive the call, even one the gate no longer waits for.
QCoro::Task<QString> answerOn(QTimer *release, QString text, bool *answered = nullptr)
{
    co_await qCoro(release, &QTimer::timeout);
    if (answered)
        *answered = true;
    co_return text;
}

// Awaits task and notes the thread it resumed on.
QCoro::Task<CopilotDecision> awaitNotingThread(QCoro::Task<CopilotDecision> task, QThread **resumedOn)
{
    // The thread is noted after the await, since that is where the coroutine resumes.
    CopilotDecision decision = co_await task;
    *resumedOn = QThread::currentThread();
    co_return decision;
}

} // namespace

TEST_F(AutomationCopilotGateTest, VerdictOrder)
{
    const SnapshotInput black = injectSnapshot("black");
    struct Case { const char *name; SnapshotInput input; std::optional<QStringList> codes; bool recording, streaming; GateVerdict expected; };
    // An absent list of codes means the gate detects them itself, while a given list is final even
    // when empty: the black snapshot with an empty list counts as healthy.
    const Case cases[] = {
        {"busy comes before healthy", SnapshotInput(), {}, true, false, {false, "suppressed_busy_studying"}},
        {"streaming an answer", black, {}, false, true, {false, "suppressed_busy_studying"}},
        {"healthy desk", SnapshotInput(), {}, false, false, {false, "short_circuit_healthy_green"}},
        {"given empty codes win over detection", black, QStringList{}, false, false, {false, "short_circuit_healthy_green"}},
        {"given codes win over detection", SnapshotInput(), QStringList{"STREAM_PORT_UNREACHABLE"}, false, false, {true, "gate_open"}},
        {"trouble opens", black, {}, false, false, {true, "gate_open"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gate.shouldInvokeAI(c.input, c.codes, c.recording, c.streaming), c.expected);
    }
    // Asking for the verdict leaves no trace; only evaluating counts a call and stores a
    // fingerprint.
    EXPECT_EQ(gate.aiCallCount(), 0);
    EXPECT_TRUE(gate.seenFingerprints().isEmpty());
}

TEST_F(AutomationCopilotGateTest, DedupWindowIsStrict)
{
    const SnapshotInput black = injectSnapshot("black");
    const CopilotDecision first = gate.evaluate(black, false, false);
    EXPECT_EQ(first, fallbackRuleDecision(black, QStringList{blackCode}, "rule_fallback"));
    EXPECT_EQ(gate.aiCallCount(), 1);

    now += 60;
    // A shut gate returns an otherwise default decision that carries just the codes and the
    // reason.
    CopilotDecision quiet;
    quiet.anomalies = {blackCode};
    quiet.gateReason = "suppressed_duplicate_fingerprint";
    EXPECT_EQ(gate.evaluate(black, false, false), quiet);
    EXPECT_EQ(gate.aiCallCount(), 1);

    // Suppressed evaluations do not refresh the window: it still ends at 1000 + 120.
    now = 1119;
    EXPECT_EQ(reasonFor(black), "suppressed_duplicate_fingerprint");
    // The first evaluation was at 1000. At 1119 the age is 119 and still inside the window of 120;
    // at 1120 it equals the window and the gate opens again, storing the new time.
    now = 1120;
    EXPECT_EQ(reasonFor(black), "rule_fallback");
    EXPECT_EQ(gate.aiCallCount(), 2);
    EXPECT_EQ(gate.seenFingerprints().value(computeFingerprint(black)), 1120);
}

TEST_F(AutomationCopilotGateTest, FingerprintFollowsTheCodesNotTheFigures)
{
    SnapshotInput black = injectSnapshot("black");
    EXPECT_EQ(reasonFor(black), "rule_fallback");
    // The frame rate is not in the fingerprint, so the gate sees the same situation. Two empty
    // recognitions add a code, which makes it a new one.
    black.fps = 29;
    EXPECT_EQ(reasonFor(black), "suppressed_duplicate_fingerprint");
    black.repeatedEmptyAsr = 2;
    EXPECT_EQ(reasonFor(black), "rule_fallback");
}

TEST_F(AutomationCopilotGateTest, DismissedCategoryCoolsDownForItsWindow)
{
    gate.dismiss(blackCode);
    SnapshotInput black = injectSnapshot("black");
    // Three cancels add a second code to the black one. A single dismissed code is enough to
    // silence the whole snapshot.
    black.repeatedBoxCancels = 3;
    // Any position in the list counts, not only the first.
    const QStringList blackSecond{"SILENT_PARADOX_POSE_ROTATION_MISMATCH", blackCode};
    EXPECT_EQ(gate.shouldInvokeAI(injectSnapshot("upside"), blackSecond, false, false).reason, "suppressed_user_dismissed");

    // The dismissal was stamped at 1000, so it still holds at 2799 and ends at 2800, 1800 later.
    now += 1799;
    EXPECT_EQ(reasonFor(black), "suppressed_user_dismissed");
    EXPECT_EQ(gate.aiCallCount(), 0);
    now += 1;
    EXPECT_EQ(reasonFor(black), "rule_fallback");
}

TEST_F(AutomationCopilotGateTest, EmptyDismissalChangesNothing)
{
    gate.dismiss("");
    EXPECT_TRUE(gate.dismissedCategories().isEmpty());
}

TEST_F(AutomationCopilotGateTest, ClockGoingBackCountsAsInsideBothWindows)
{
    gate.dismiss("SILENT_PARADOX_POSE_ROTATION_MISMATCH");
    EXPECT_EQ(reasonFor(injectSnapshot("black")), "rule_fallback");
    // The age becomes -5000, which is below either window, so both entries still suppress. A clock
    // set back delays a new notice instead of causing one.
    now -= 5000;
    EXPECT_EQ(reasonFor(injectSnapshot("black")), "suppressed_duplicate_fingerprint");
    EXPECT_EQ(reasonFor(injectSnapshot("upside")), "suppressed_user_dismissed");
}

TEST_F(AutomationCopilotGateTest, ModelReplyReplacesTheRuleDecision)
{
    int calls = 0;
    QString prompt;
    const auto model = [&](const QString &p) {
        ++calls;
        prompt = p;
        return modelReply("KICK_USB_STREAM");
    };
    const CopilotDecision d = gate.evaluate(injectSnapshot("black"), false, false, model);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(prompt, systemPrompt());
    EXPECT_EQ(d.gateReason, "ai_diagnosed");
    EXPECT_EQ(d.actionId, "KICK_USB_STREAM");
    EXPECT_EQ(d.anomalies, QStringList{blackCode});

    // A failed call (empty text) gives the rule decision; the gate still counted it.
    now += 500;
    // The jump of 500 passed the window of 120, so the same fingerprint opens the gate again. The
    // title comes from the rules, and only the reason shows that the reply could not be used.
    const CopilotDecision failed = gate.evaluate(injectSnapshot("black"), false, false, [](const QString &) { return QString(); });
    EXPECT_EQ(failed.gateReason, "invalid_llm_json");
    EXPECT_EQ(failed.userTitle, "俯拍画面似乎被遮挡");
    EXPECT_EQ(gate.aiCallCount(), 2);

    // A shut gate never calls the model.
    EXPECT_EQ(gate.evaluate(SnapshotInput(), false, false, model).gateReason, "short_circuit_healthy_green");
    EXPECT_EQ(calls, 1);
}

TEST_F(AutomationCopilotGateTest, DismissedActionStaysNamedButQuiet)
{
    // The dismissal names an action, not a code, so it cannot shut the gate beforehand. It is
    // matched after the reply: the action and message are kept, but the notice is switched off and
    // the call has already been counted.
    gate.dismiss("KICK_USB_STREAM");
    const CopilotDecision d = gate.evaluate(injectSnapshot("black"), false, false,
                                            [](const QString &) { return modelReply("KICK_USB_STREAM"); });
    EXPECT_EQ(d.actionId, "KICK_USB_STREAM");
    EXPECT_EQ(d.userMessage, "请看这里");
    EXPECT_FALSE(d.needNotify);
    EXPECT_EQ(d.gateReason, "suppressed_action_dismissed");
    EXPECT_EQ(gate.aiCallCount(), 1);
}

TEST_F(AutomationCopilotGateTest, ExpiredEntriesArePruned)
{
    // Ten different situations, each an hour apart: only the live ones stay.
    for (int i = 0; i < 10; ++i) {
        SnapshotInput in = injectSnapshot("black");
        // A new model name gives a new fingerprint each round, and the dismissed CODE_ names match
        // no detected code, so the gate opens all ten times. The step of 3600 exceeds both
        // windows, so older entries have expired by the next round.
        in.usbDeviceModel = QStringLiteral("phone %1").arg(i);
        in.streamConnected = true;
        EXPECT_EQ(reasonFor(in), "rule_fallback");
        gate.dismiss(QStringLiteral("CODE_%1").arg(i));
        now += 3600;
    }
    // The last entries are past their windows too by now, but reading the maps does not prune
    // them, so one of each remains.
    EXPECT_EQ(gate.seenFingerprints().size(), 1);
    EXPECT_EQ(gate.dismissedCategories().size(), 1);
    EXPECT_EQ(gate.aiCallCount(), 10);
}

TEST_F(AutomationCopilotGateTest, WindowsAreSettable)
{
    gate.setDedupWindowSec(10);
    gate.setDismissCooldownSec(20);
    EXPECT_EQ(gate.dedupWindowSec(), 10);
    EXPECT_EQ(gate.dismissCooldownSec(), 20);
    EXPECT_EQ(reasonFor(injectSnapshot("black")), "rule_fallback");
    now += 10;
    EXPECT_EQ(reasonFor(injectSnapshot("black")), "rule_fallback");
}

TEST_F(AutomationCopilotGateTest, DefaultClockIsTheWallClock)
{
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // This gate hides the fixture's one and gets no clock, so its stamps have to be seconds since
    // the epoch, like the value computed above.
    AutomationCopilotGate gate(120, 1800);
    gate.dismiss("X");
    const double at = gate.dismissedCategories().value("X");
    EXPECT_GE(at, before);
    EXPECT_LT(at - before, 60);
}

// The model call is awaited while the main loop keeps ticking; the gate's bookkeeping is done
// before the call and the result resumes on the main thread.
TEST_F(AutomationCopilotGateTest, AsyncModelCallLeavesTheMainThreadFree)
{
    QTimer release;
    release.setSingleShot(true);
    QString prompt;
    const auto model = [&](const QString &p) {
        prompt = p;
        return answerOn(&release, modelReply("SWITCH_TO_WIFI_FALLBACK"));
    };
    // The task runs up to the model's await as soon as it is created, which is why the count and
    // the fingerprint can be checked before anything is awaited.
    auto task = gate.evaluateAsync(injectSnapshot("black"), false, false, model);
    EXPECT_EQ(gate.aiCallCount(), 1);
    EXPECT_EQ(gate.seenFingerprints().size(), 1);

    int ticks = 0;
    QTimer ticker;
    // The reply is released only on the third tick. If waiting for the model blocked the main
    // loop, the ticker could not fire and the reply would never come.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 3)
            release.start(0);
    });
    ticker.start(1);
    QThread *resumedOn = nullptr;
    const CopilotDecision d = runTask(awaitNotingThread(std::move(task), &resumedOn));
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(prompt, systemPrompt());
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(d.gateReason, "ai_diagnosed");
    EXPECT_EQ(d.actionId, "SWITCH_TO_WIFI_FALLBACK");
}

TEST_F(AutomationCopilotGateTest, AsyncFormMatchesTheSynchronousOne)
{
    // Shut gate: the model is never called.
    int calls = 0;
    const auto model = [&](const QString &) {
        ++calls;
        return answerNow(modelReply("KICK_USB_STREAM"));
    };
    // Recording is on, so the gate shuts as busy before the healthy desk is considered.
    EXPECT_EQ(runTask(gate.evaluateAsync(SnapshotInput(), true, false, model)).gateReason, "suppressed_busy_studying");
    EXPECT_EQ(calls, 0);
    // No model: the rule decision, without suspending.
    EXPECT_EQ(runTask(gate.evaluateAsync(injectSnapshot("iphone"), false, false, {})).gateReason, "rule_fallback");
    // The dismissed-action check runs after the reply.
    gate.dismiss("KICK_USB_STREAM");
    const CopilotDecision d = runTask(gate.evaluateAsync(injectSnapshot("black"), false, false, model));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.gateReason, "suppressed_action_dismissed");
    EXPECT_FALSE(d.needNotify);
}

TEST_F(AutomationCopilotGateTest, AsyncDecisionArrivesAfterTheGateIsGone)
{
    QTimer release;
    release.setSingleShot(true);
    auto gate = std::make_unique<AutomationCopilotGate>(120, 1800, [] { return 5.0; });
    // Dismissing the very action the model will suggest shows whether the check after the reply
    // still takes place.
    gate->dismiss("KICK_USB_STREAM");
    auto task = gate->evaluateAsync(injectSnapshot("black"), false, false, [&](const QString &) {
        return answerOn(&release, modelReply("KICK_USB_STREAM"));
    });
    // The gate is destroyed while its task is suspended, so the rest of the task must not touch
    // it. The reply is still parsed, but the dismissals are gone with the gate, and the decision
    // keeps its notice.
    gate.reset();
    release.start(0);
    const CopilotDecision d = runTask(std::move(task));
    EXPECT_EQ(d.gateReason, "ai_diagnosed");
    EXPECT_TRUE(d.needNotify);
}

// A model call that does not answer ends the wait at the limit as an empty reply would; its
// answer coming later changes nothing.
TEST_F(AutomationCopilotGateTest, ModelCallThatNeverAnswersEndsAtTheLimit)
{
    QTimer never; // not started while the gate waits
    never.setSingleShot(true);
    bool answered = false;
    const SnapshotInput black = injectSnapshot("black");
    // The last argument is the limit on the wait. The timer is not running, so only that limit can
    // end it.
    auto task = gate.evaluateAsync(black, false, false, [&](const QString &) {
        return answerOn(&never, modelReply("KICK_USB_STREAM"), &answered);
    }, 50);
    const CopilotDecision d = runTask(std::move(task));
    EXPECT_EQ(d, parseCopilotResponse(QString(), black));
    EXPECT_EQ(d.gateReason, "invalid_llm_json");
    EXPECT_FALSE(answered);

    // Starting the timer now lets the abandoned call finish. It must complete without harm and
    // without being counted again, and waiting for it here keeps the timer and the flag alive
    // until it has used them.
    never.start(0);
    EXPECT_TRUE(runUntil([&] { return answered; }, 5000));
    EXPECT_EQ(gate.aiCallCount(), 1);
}

// The blocking form has the same limit: a model function that does not return in time counts
// as an empty reply, and its late return changes nothing. The function keeps what it holds.
TEST_F(AutomationCopilotGateTest, BlockingModelCallThatNeverAnswersEndsAtTheLimit)
{
    using namespace std::chrono_literals;
    auto release = std::make_shared<std::promise<void>>();
    // A shared future can be copied into the lambda, which a plain future cannot, and the copy
    // keeps its state alive for a call that outlasts the evaluation.
    const std::shared_future<void> released = release->get_future().share();
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> hasReturned = returned->get_future();
    const SnapshotInput black = injectSnapshot("black");
    // Everything is captured by value because the function is still waiting when evaluate returns;
    // references to the test's locals would tie it to their lifetime.
    const auto model = [released, returned](const QString &) {
        released.wait_for(10s); // a bound only so that a broken gate fails rather than hangs
        returned->set_value();
        return modelReply("KICK_USB_STREAM");
    };
    // The evaluation comes back while the function is still blocked, so the function has to run on
    // a thread other than the caller's.
    const CopilotDecision d = gate.evaluate(black, false, false, model, 50);
    EXPECT_EQ(d, parseCopilotResponse(QString(), black));
    EXPECT_EQ(d.gateReason, "invalid_llm_json");
    EXPECT_EQ(gate.aiCallCount(), 1);

    // Only now may the function go on. Waiting for its signal shows that the late return really
    // happened before the test ends.
    release->set_value();
    EXPECT_EQ(hasReturned.wait_for(5s), std::future_status::ready);
}
