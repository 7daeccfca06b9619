/*
 * Turns a captured FollowUp into one AskRequest and awaits the AskPipeline with it. The Socratic
 * ask and the next step first wait for a question crop, a lesson first waits for the account's
 * settings, and a drawing goes straight to its request. Grading builds no request here and hands
 * the pupil's note to an installed callback. With no pipeline registered an ask ends without a
 * word.
 */
#include "FollowUpAsks.h"

#include "Ask/AskPipeline.h"
#include "Chat/ChatPlain.h"
#include "Chat/VisualPrompt.h"
#include "Lessons/AnimationCourse.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

#include <QPointer>

FollowUpAsks::FollowUpAsks(SessionStore &store)
    : SessionController(store)
    // The account's token goes to the base the desk is pointed at, never past an override to
    // the built-in one.
    , m_lessonBase(SharedDefaults::productPublicBase(store.env()))
{
}

QCoro::Task<std::optional<QByteArray>> FollowUpAsks::questionJPEG(std::optional<QuestionBox> box)
{
    // Calling an empty std::function would throw, so without a callback the ask simply goes on
    // with no picture.
    if (!m_questionJPEG)
        co_return std::nullopt;
    const std::optional<QByteArray> crop = co_await m_questionJPEG(box);
    co_return crop;
}

QCoro::Task<> FollowUpAsks::grading(FollowUp followUp)
{
    if (m_gradeSheet)
        co_await m_gradeSheet(followUp.extra);
}

QCoro::Task<> FollowUpAsks::socratic(FollowUp followUp)
{
    // This object may be destroyed while the coroutine waits for the crop, so the guard has to be
    // tested before store() is used again. The FollowUp is taken by value and outlives the wait.
    QPointer self(this);
    const std::optional<QByteArray> crop = co_await questionJPEG(followUp.box);
    if (!self)
        co_return;
    AskRequest r;
    // With an empty composer the default sentence is asked, while restoreText stays empty, so the
    // default is never recorded as the pupil's own words.
    r.user = followUp.extra.isEmpty() ? socraticDefault : followUp.extra;
    r.jpeg = crop;
    r.system = followUp.system;
    r.visual = QStringLiteral("socratic");
    r.restoreText = followUp.extra;
    if (auto *pipeline = store().controller<AskPipeline>())
        co_await pipeline->ask(r);
}

QCoro::Task<> FollowUpAsks::visual(QString kind, FollowUp followUp)
{
    QPointer self(this);
    const bool animate = kind == QLatin1String("animate");
    QString prompt = followUp.prompt;
    // Any kind other than "animate" skips the fetch, keeps followUp.prompt and gets the diagram
    // system text.
    if (animate) {
        const QString token = store().records()->settings().accountToken;
        const std::optional<AnimationCourse::Config> config =
            co_await AnimationCourse::fetchConfig(store().services().http(), m_lessonBase, token);
        if (!self)
            co_return;
        // Without the account's settings the lesson keeps the prompt made with "auto".
        if (config) {
            AnimationCourse::setVoice(config->voice);
            prompt = AnimationCourse::userPrompt(followUp.base, followUp.extra, config->interaction);
        }
    }
    // No picture is attached here, unlike in the other two asks.
    AskRequest r;
    r.user = followUp.label;
    r.system = animate ? AnimationCourse::systemPrompt(followUp.answerOpen) : VisualPrompt::diagramSystem;
    r.visual = kind;
    r.modelUser = prompt;
    r.restoreText = followUp.extra;
    if (auto *pipeline = store().controller<AskPipeline>())
        co_await pipeline->ask(r);
}

QCoro::Task<> FollowUpAsks::nextStep(FollowUp followUp)
{
    QPointer self(this);
    const std::optional<QByteArray> crop = co_await questionJPEG(followUp.box);
    if (!self)
        co_return;
    AskRequest r;
    r.user = ChatPlain::continueVisible;
    r.jpeg = crop;
    r.system = followUp.system;
    r.keepFollow = followUp.keepFollow;
    r.modelUser = followUp.prompt;
    r.restoreText = followUp.extra;
    r.contextAnchor = followUp.anchor;
    if (auto *pipeline = store().controller<AskPipeline>())
        co_await pipeline->ask(r);
}
