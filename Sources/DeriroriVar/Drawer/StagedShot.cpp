/*
 * Carries a question from the composer to the model, with or without a picture. A committed box is
 * cropped by stage into the chat's pending shot; sendComposer then settles whether the send is
 * held, ignored, goes with that picture (sendStaged) or goes as text (sendText). The
 * stagedShotSend event starts askStaged, which checks the crop for text before asking. The pending
 * shot is shared through ChatState: it is copied, changed and written back, and its generation
 * tells late results from current ones. Tasks run detached, so they check that this object still
 * lives after an await before touching it.
 */
#include "StagedShot.h"

#include "Ask/AskPipeline.h"
#include "Ask/NoKeyLine.h"
#include "Ask/SystemPrompt.h"
#include "Capture/BoxSolving.h"
#include "Capture/MultiShot.h"
#include "Capture/QuestionPicture.h"
#include "Chat/ChatPlain.h"
#include "Chat/HintBook.h"
#include "Composer/PendingShotSend.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "MultiPage/MultiShotRules.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/DialogSkillsControl.h"
#include "Support/Text.h"
#include "Transport/ControlMessages.h"
#include "VoiceRoute/VoiceTranscript.h"

#include <QJsonObject>
#include <QPointer>
#include <QSettings>

using AskTrace::flag;
using AskTrace::trace;

namespace {
QString tutorSystem(SessionStore &store)
{
    return SystemPrompt::systemPrompt(store.records()->settings(), QSettings());
}
}

StagedShot::StagedShot(SessionStore &store)
    : SessionController(store)
{
    // The task takes its arguments by value, since it can outlive the signal's references. The
    // empty continuation means nobody waits for its end.
    connect(&store.events(), &SessionEvents::stagedShotSend, this,
            [this](const QByteArray &jpeg, const QString &typed, const QString &user) {
                QCoro::connect(askStaged(jpeg, typed, user), this, [] {});
            });
    // The conversation's send and the drawer's stop are this feature's; both are made first.
    if (auto *chat = store.controller<ChatActions>())
        connect(chat, &ChatActions::composerSendRequested, this, &StagedShot::sendComposer);
    if (auto *drawer = store.controller<DrawerActions>()) {
        connect(drawer, &DrawerActions::micStopRequested, this, [this](bool send, std::optional<qsizetype> chars) {
            // An absent count stays absent, so that stopMic falls back to the composer's length
            // rather than reporting zero.
            const std::optional<int> proofChars = chars ? std::optional<int>(int(*chars)) : std::nullopt;
            QCoro::connect(stopMic(send, proofChars), this, [] {});
        });
    }
    // The neighbours are looked up when needed: they may be made after this feature.
    m_hooks.noQuestionTextSkip = [&store] {
        if (auto *solving = store.controller<BoxSolving>())
            solving->showNoQuestionTextSkip();
    };
    // Without a MultiShot controller the answer is false and the sentence goes on as an ordinary
    // question.
    m_hooks.multiShotInput = [&store](const QString &text) {
        auto *pages = store.controller<MultiShot>();
        return pages && pages->handleMultiShotInput(text);
    };
    m_hooks.startMultiShot = [&store](const MultiShotStart &start) {
        if (auto *pages = store.controller<MultiShot>())
            pages->startMultiShot(start.goal, start.targetPages);
    };
}

QCoro::Task<std::optional<QByteArray>> StagedShot::crop(std::optional<QuestionBox> box, std::optional<QImage> frozen)
{
    // A crop source set by setCrop takes precedence over the question picture. With neither there
    // is no crop, which stage treats as a failure.
    if (m_crop) {
        const std::optional<QByteArray> given = co_await m_crop(std::move(box), std::move(frozen));
        co_return given;
    }
    auto *picture = store().controller<QuestionPicture>();
    if (!picture)
        co_return std::nullopt;
    const std::optional<QByteArray> still = co_await picture->stillJPEG(std::move(box), std::move(frozen));
    co_return still;
}

void StagedShot::stageCommittedBox()
{
    ChatState &chat = *store().chat();
    // Leaves the pending shot alone while an answer runs, so a picture staged earlier survives.
    if (chat.solving()) {
        trace(QStringLiteral("shot stage skip solving"));
        return;
    }
    PendingShotState pending = chat.pendingShot();
    // The generation must be stored in the chat before the crop starts, because stage compares its
    // own number with the one found there.
    const qint64 generation = pending.begin();
    chat.setPendingShot(pending);
    auto *pipeline = store().controller<AskPipeline>();
    if (pipeline)
        pipeline->ensureChatOpen(QStringLiteral("stage"));
    chat.setStatusLine(PendingShotState::preparingCaption);
    trace(QStringLiteral("shot stage begin gen=%1").arg(generation));
    // Taken now, so that stage can later tell whether the pupil has moved on to another box.
    const std::optional<QuestionBox> box = pipeline ? pipeline->currentBox() : std::nullopt;
    QCoro::connect(stage(generation, box, store().picture().staticImportFrame), this, [] {});
}

QCoro::Task<> StagedShot::stage(qint64 generation, std::optional<QuestionBox> box, std::optional<QImage> frozen)
{
    QPointer self(this);
    const std::optional<QByteArray> jpeg = co_await crop(box, std::move(frozen));
    if (!self)
        co_return;
    ChatState &chat = *store().chat();
    PendingShotState pending = chat.pendingShot();
    // A newer staging, a send or a removal came in between: this crop is nobody's any more.
    if (pending.generation != generation) {
        trace(QStringLiteral("shot stage stale"));
        co_return;
    }
    if (!jpeg || jpeg->isEmpty()) {
        pending.fail(generation);
        chat.setPendingShot(pending);
        chat.setStatusLine(PendingShotState::failLine);
        trace(QStringLiteral("shot stage fail"));
        co_return;
    }
    // The generation does not show that the box itself was replaced, so its id is compared as
    // well. If box A was being cropped and B is current by now, A's picture is failed instead of
    // being staged for B. An ask that began without a box has nothing to compare.
    if (box) {
        auto *pipeline = store().controller<AskPipeline>();
        const std::optional<QuestionBox> now = pipeline ? pipeline->currentBox() : std::nullopt;
        if (!now || now->id != box->id) {
            pending.fail(generation);
            chat.setPendingShot(pending);
            trace(QStringLiteral("shot stage box-changed"));
            co_return;
        }
    }
    const bool staged = pending.stage(generation, *jpeg);
    chat.setPendingShot(pending);
    // The pending state can still refuse the crop; the ready caption must not show then.
    if (!staged) {
        trace(QStringLiteral("shot stage dropped"));
        co_return;
    }
    chat.setStatusLine(PendingShotState::readyCaption);
    trace(QStringLiteral("shot staged bytes=%1 not-sent").arg(jpeg->size()));
}

void StagedShot::resetVoiceCard()
{
    VoiceState &voice = *store().voice();
    voice.setVoiceCardTitle(HintBook::listenTitle);
    voice.setVoiceSubtitle(HintBook::listenSubtitle);
}

void StagedShot::stopSpeechForAsk()
{
    if (auto *pipeline = store().controller<AskPipeline>())
        pipeline->stopSpeechForAsk();
}

void StagedShot::openDrawer()
{
    store().chat()->setChatOpen(true);
}

// Sorts a send made during dictation by what was heard and what stands in the composer. False
// comes back just for the plain case, where sendComposer goes on as if nobody were dictating.
bool StagedShot::sendWhileListening()
{
    ChatState &chat = *store().chat();
    const QString draft = m_hooks.voiceDraft ? m_hooks.voiceDraft() : QString();
    const QString transcript = VoiceTranscript::releasable(draft, store().voice()->voiceSubtitle());
    const VoiceTranscript::ComposerSend outcome = VoiceTranscript::composerSend(true, transcript, chat.input());
    using Kind = VoiceTranscript::ComposerSend::Kind;
    switch (outcome.kind) {
    case Kind::SendEdited: {
        chat.setInput(outcome.text);
        resetVoiceCard();
        // Stopped without sending, because sendPreparedVoice below sends this text; a send here
        // would ask twice.
        QCoro::connect(stopMic(false, int(Text::graphemeCount(outcome.text))), this, [] {});
        if (m_hooks.sendPreparedVoice)
            m_hooks.sendPreparedVoice(outcome.text);
        return true;
    }
    case Kind::Typed:
        resetVoiceCard();
        // The task runs at once up to its first wait and has cleared the listening flag by then.
        // That is why sendComposer below does not end up in this method again.
        QCoro::connect(stopMic(false, 0), this, [] {});
        chat.setInput(outcome.text);
        sendComposer(false);
        return true;
    case Kind::FinishTranscript:
    case Kind::EmptyRelease:
        // The voice side finishes the turn and the send; the composer's text is left untouched
        // here.
        if (m_hooks.finishVoice)
            m_hooks.finishVoice(true);
        return true;
    case Kind::Plain:
        break;
    }
    return false;
}

void StagedShot::sendComposer(bool consumeShot)
{
    ChatState &chat = *store().chat();
    VoiceState &voice = *store().voice();
    if (voice.listening() && sendWhileListening())
        return;
    const QString text = Text::trimmed(chat.input());
    const PendingShotState &shown = chat.pendingShot();
    // A crop still being made counts too, so Return without a sentence reaches the decision below
    // instead of being dropped as empty. A chip send does not look at the picture and needs text.
    const bool picturePending = consumeShot && (shown.preparing || !shown.jpeg.isEmpty());
    if (text.isEmpty() && !picturePending)
        return;
    // A typed sentence wins over a spoken turn that is still waiting. The text is written back
    // after the cancel so that the composer holds what is about to be sent.
    if (voice.voicePending() && !text.isEmpty()) {
        if (m_hooks.cancelPendingVoice)
            m_hooks.cancelPendingVoice(false);
        resetVoiceCard();
        chat.setInput(text);
    }
    auto *pipeline = store().controller<AskPipeline>();
    // Asked before the decision on the picture, so a noted mis-touch leaves the pending shot and
    // the sentence where they are.
    if (store().records()->settings().watchFire) {
        // The send is taken as a suspected false trigger and nothing goes out.
        if (pipeline)
            Q_EMIT pipeline->misTouchNoted();
        return;
    }
    PendingShotState pending = chat.pendingShot();
    const ComposerSend outcome = consumeShot ? PendingShotSend::decide(pending, text, chat.solving())
                                             : PendingShotSend::decideChip(pending, text, chat.solving());
    // Written back before the branches part, so what the decision changed in the copy holds for a
    // held or ignored send as well.
    chat.setPendingShot(pending);
    switch (outcome.kind) {
    // The sentence stays in the composer, so the pupil can send it again.
    case ComposerSend::Kind::Hold:
        chat.setStatusLine(outcome.text);
        trace(QStringLiteral("shot send held"));
        return;
    case ComposerSend::Kind::Ignore:
        return;
    case ComposerSend::Kind::Staged:
        QCoro::connect(sendStaged(outcome.jpeg, outcome.text, outcome.generation), this, [] {});
        return;
    case ComposerSend::Kind::Text:
        break;
    }
    // The order matters: a running capture gets the sentence first, a new one is looked for if
    // that declined, and skills come last. Whichever takes it ends the send, so one sentence
    // cannot both steer a capture and go out as a question.
    const bool multiShot = m_hooks.multiShotInput && m_hooks.multiShotInput(outcome.text);
    const std::optional<MultiShotStart> start =
        multiShot || !m_hooks.startMultiShot ? std::nullopt : MultiShotRules::detectStart(outcome.text);
    if (start)
        m_hooks.startMultiShot(*start);
    if (multiShot || start || (m_hooks.interceptSkill && m_hooks.interceptSkill(outcome.text))) {
        chat.setInput(QString());
        return;
    }
    stopSpeechForAsk();
    // Emptied before the task starts; sendText carries its own copy and also hands it on as the
    // text to restore.
    chat.setInput(QString());
    openDrawer();
    trace(QStringLiteral("shot text attach=%1 chars=%2")
              .arg(flag(outcome.attachLiveCrop))
              .arg(Text::graphemeCount(outcome.text)));
    QCoro::connect(sendText(outcome.text, outcome.attachLiveCrop), this, [] {});
}

QCoro::Task<bool> StagedShot::keyAvailable()
{
    auto *pipeline = store().controller<AskPipeline>();
    // The cheap checks come first; the pipeline is awaited just when a key is ready.
    if (!store().records()->keyReady() || !pipeline)
        co_return false;
    const bool sendable = co_await pipeline->canSend();
    co_return sendable;
}

QCoro::Task<> StagedShot::sendStaged(QByteArray jpeg, QString text, qint64 generation)
{
    QPointer self(this);
    // The composer is not cleared until the key is known, so a refused send loses nothing.
    const bool sendable = co_await keyAvailable();
    if (!self)
        co_return;
    ChatState &chat = *store().chat();
    if (sendable) {
        stopSpeechForAsk();
        chat.setInput(QString());
        openDrawer();
        store().sendStagedShot(jpeg, text);
        co_return;
    }
    // Without a key the picture stays staged and the sentence stays in the composer.
    PendingShotState pending = chat.pendingShot();
    // Restoring goes by generation: if it is refused, the chat's pending shot is not overwritten
    // with this older picture.
    if (pending.restore(generation, jpeg))
        chat.setPendingShot(pending);
    if (auto *pipeline = store().controller<AskPipeline>())
        pipeline->noteNoKeyAsk(text);
    trace(QStringLiteral("shot send no-key"));
}

QCoro::Task<> StagedShot::sendText(QString text, bool attachLive)
{
    QPointer self(this);
    auto *pipeline = store().controller<AskPipeline>();
    if (!pipeline)
        co_return;
    // Box and prompt are read before the first wait, so the question keeps those of the moment it
    // was sent even if the pupil draws a new box meanwhile.
    const std::optional<QuestionBox> box = pipeline->currentBox();
    const QString system = tutorSystem(store());
    const bool sendable = co_await keyAvailable();
    if (!self)
        co_return;
    // The ask still goes ahead and deals with the missing key itself.
    if (!sendable)
        store().chat()->setStatusLine(NoKeyLine::now(store()));
    std::optional<QByteArray> jpeg;
    auto *picture = store().controller<QuestionPicture>();
    if (attachLive && picture) {
        const std::optional<QByteArray> live = co_await picture->questionJPEGKeepingText(box);
        if (!self)
            co_return;
        // A crop that came back empty-handed leaves this unset, and the question goes out without
        // a picture.
        jpeg = live;
    }
    // A question about the paper in view may take the desk picture along.
    if (auto *skills = store().controller<DialogSkillsControl>()) {
        PaperAskRequest paper{text, jpeg, box, system, std::nullopt, text};
        co_await skills->askWithAutoPaperIfNeeded(std::move(paper));
        co_return;
    }
    AskRequest request;
    request.user = text;
    request.jpeg = jpeg;
    request.system = system;
    request.restoreText = text;
    co_await pipeline->ask(request);
}

QCoro::Task<> StagedShot::askStaged(QByteArray jpeg, QString typed, QString user)
{
    QPointer self(this);
    const QString system = tutorSystem(store());
    auto *picture = store().controller<QuestionPicture>();
    if (!picture)
        co_return;
    // Checked ahead of the ask, so a picture without question text costs no model request.
    const bool hasText = co_await picture->cropHasQuestionText(jpeg);
    if (!self)
        co_return;
    // The queued solve is released here because no ask follows that could do it.
    if (!hasText) {
        // The crop is dropped, not put back: it holds nothing to ask about.
        store().chat()->setSolveQueued(false);
        if (m_hooks.noQuestionTextSkip)
            m_hooks.noQuestionTextSkip();
        trace(QStringLiteral("shot send ocr-skip"));
        co_return;
    }
    trace(QStringLiteral("shot send bytes=%1 chars=%2").arg(jpeg.size()).arg(Text::graphemeCount(typed)));
    auto *pipeline = store().controller<AskPipeline>();
    if (!pipeline)
        co_return;
    // With nothing typed the desk's request goes to the model only: the bubble shows the picture.
    AskRequest request;
    request.user = typed;
    if (typed.isEmpty())
        request.modelUser = user;
    request.jpeg = jpeg;
    request.system = system;
    // Set for typed words alone, so the desk's own prompt is not put down as text to restore.
    if (!typed.isEmpty())
        request.restoreText = typed;
    co_await pipeline->ask(request);
}

// Ends dictation in two steps: up to the wait the state is cleared at once, after it the route's
// own transcript is fetched and, if asked for, sent. Callers in this class rely on the first step
// being done when the call returns.
QCoro::Task<> StagedShot::stopMic(bool send, std::optional<int> proofChars)
{
    QPointer self(this);
    SessionStore &s = store();
    VoiceState &voice = *s.voice();
    ChatState &chat = *s.chat();
    // Read before nextVoiceAttempt, which tears the microphone down for the next turn.
    const double levelMax = m_hooks.voiceLevelPeak ? m_hooks.voiceLevelPeak() : 0.0;
    // Raised before the wait, so the turn being ended already counts as an older one while its
    // transcript is fetched.
    const qint64 generation = ++s.speech().voiceGeneration;
    if (m_hooks.nextVoiceAttempt)
        m_hooks.nextVoiceAttempt(generation);
    // Kept for the trace, as the flag is cleared two lines on. The length is likewise taken before
    // a transcript can replace the input.
    const bool was = voice.listening();
    const int chars = proofChars.value_or(int(Text::graphemeCount(chat.input())));
    voice.setListening(false);
    voice.setVoicePending(false);
    s.speech().voiceTrigger.clear();
    // On this route the phone does the listening, so clearing the desk's flag alone would not stop
    // it.
    if (s.records()->settings().asrRoute == QLatin1String("phone"))
        s.stream().send(ControlMessages::listen(false));
    const QString personal = co_await s.services().route().takePersonalTranscript();
    if (!self)
        co_return;
    // A blank transcript must not wipe what already stands in the composer.
    if (!Text::trimmed(personal).isEmpty())
        chat.setInput(personal);
    trace(QString::asprintf("mic stop send=%d was=%d chars=%d level_max=%.3f", send ? 1 : 0, was ? 1 : 0, chars,
                            levelMax));
    // Comes last so that the transcript is in the composer by now. As a chip send it leaves a
    // staged picture waiting.
    if (send)
        sendComposer(false);
}
