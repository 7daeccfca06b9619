/*
 * Turns the current box into an ask in two stages. The first runs at once: it issues a token,
 * queues the solve in the chat and gathers the box, system prompt and imported frame. The second
 * is a coroutine that waits for the crop and then for the text check, comparing its token with the
 * session's after each wait, and ends either in the pipeline's ask or in the skip. Starting again
 * replaces the token, so the order of late results does not matter.
 */
#include "Capture/BoxSolving.h"

#include "Ask/AskPipeline.h"
#include "Ask/SystemPrompt.h"
#include "Capture/GradeNotices.h"
#include "Capture/PinchBoxIntake.h"
#include "Capture/QuestionPicture.h"
#include "Capture/QuestionSkip.h"
#include "Dialog/ImportImageRules.h"
#include "Phone/PhonePadActions.h"
#include "Platform/TraceText.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

#include <QPointer>
#include <QSettings>

using AskTrace::trace;

BoxSolving::BoxSolving(SessionStore &store) : SessionController(store) {}

bool BoxSolving::current(const QUuid &token) const
{
    return store().asks().imageSolveToken == token;
}

void BoxSolving::clearSkipNotice()
{
    ChatState &chat = *store().chat();
    // Only the skip's own notice is cleared; one set by something else, such as a note about the
    // still, stays.
    if (chat.gradeNotice() == GradeNotices::noQuestionText)
        chat.setGradeNotice(QString());
}

void BoxSolving::solveSelected(const QString &userPrompt)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    const QUuid token = QUuid::createUuid();
    // Stored before anything can return, so even a press that ends in the watchFire branch below
    // retires a solve still waiting.
    s.asks().imageSolveToken = token;
    chat.setGradeNotice(QString());
    // With watchFire on, the press goes to noteMisTouch and nothing is queued or asked.
    if (s.records()->settings().watchFire) {
        if (auto *pad = s.controller<PhonePadActions>())
            pad->noteMisTouch();
        return;
    }
    chat.setSolveQueued(true);
    trace(QStringLiteral("solve queue"));
    auto *pipeline = s.controller<AskPipeline>();
    if (pipeline)
        pipeline->ensureChatOpen(QStringLiteral("solve"));
    if (userPrompt == ImportImageRules::solvePrompt) {
        chat.setFollowID(std::nullopt);
        chat.setStatusLine(ImportImageRules::started);
        trace(QStringLiteral("import_solve prompt=") + TraceText::clean(userPrompt));
    }
    // Box, prompt and frame are taken now and passed by value, so a change of selection or
    // settings during the waits leaves this solve as it began.
    const std::optional<QuestionBox> box = pipeline ? pipeline->currentBox() : std::nullopt;
    const QString system = SystemPrompt::systemPrompt(s.records()->settings(), QSettings());
    QCoro::connect(solve(token, userPrompt, box, system, s.picture().staticImportFrame), this, [] {});
}

QCoro::Task<> BoxSolving::solve(QUuid token, QString prompt, std::optional<QuestionBox> box, QString system,
                                std::optional<QImage> frozen)
{
    // This object may be gone when a wait ends, so self is tested first: current() reads through
    // the store.
    QPointer self(this);
    auto *pictures = store().controller<QuestionPicture>();
    if (!pictures)
        co_return;
    const std::optional<QByteArray> crop = co_await pictures->stillJPEG(box, frozen);
    if (!self || !current(token))
        co_return;
    if (crop) {
        const bool hasText = co_await pictures->cropHasQuestionText(*crop);
        if (!self || !current(token))
            co_return;
        if (!hasText) {
            store().chat()->setSolveQueued(false);
            showNoQuestionTextSkip();
            co_return;
        }
    }
    // No still: the question goes without a picture; the still note says why.
    clearSkipNotice();
    // The prompt is the desk's request: the model reads it, the pupil's bubble shows the
    // picture alone.
    AskRequest request;
    request.modelUser = prompt;
    request.deskWords = true;
    request.jpeg = crop;
    request.system = system;
    if (auto *pipeline = store().controller<AskPipeline>())
        co_await pipeline->ask(request);
}

void BoxSolving::showNoQuestionTextSkip()
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    HandsState &hands = *s.hands();
    s.services().cropq().finishOCR();
    if (auto *intake = s.controller<PinchBoxIntake>())
        intake->dropGestureDraft();
    chat.setGradeNotice(GradeNotices::noQuestionText);
    chat.setStatusLine(GradeNotices::noQuestionText);
    trace(QStringLiteral("ocr skip clear-box"));
    PendingShotState pending = chat.pendingShot();
    pending.remove();
    chat.setPendingShot(pending);
    chat.setSolveQueued(false);

    std::optional<QuestionBox> skipped;
    if (auto *pipeline = s.controller<AskPipeline>())
        skipped = pipeline->currentBox();
    // The notice and the dropped crop stand even when no box is current or the rule keeps it.
    if (!skipped || !QuestionSkip::shouldClearBox(skipped->source, skipped->label))
        return;
    QList<QuestionBox> kept;
    for (const QuestionBox &box : hands.boxes()) {
        if (box.id != skipped->id)
            kept.append(box);
    }
    hands.setBoxes(kept);
    if (hands.selected() == skipped->id)
        hands.setSelected(std::nullopt);
}
