/*
 * Turns one finished spoken sentence into either a command carried out on the spot or a question
 * sent to the model. sendPreparedVoice first offers the sentence to takenBeforeAsk, then lets
 * translated put it into English if wanted, asks PendingShotSend about the picture, and builds an
 * AskRequest for the ask hook or the pipeline. Chat and voice state live in the shared session
 * store, so they are read again after the translation. After each wait the code checks that the
 * controller still exists before touching it.
 */
#include "PreparedVoice.h"

#include "Account/SkillKeyInstall.h"
#include "Ask/NoKeyLine.h"
#include "Ask/SystemPrompt.h"
#include "Capture/MultiShot.h"
#include "Capture/QuestionPicture.h"
#include "Chat/ChatPlain.h"
#include "Clients/ModelClient.h"
#include "Composer/PendingShotSend.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/StagedShot.h"
#include "MultiPage/MultiShotRules.h"
#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientWatch.h"
#include "Pose/OrientRules.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"
#include "Voice/SpeechReader.h"

#include <QPointer>
#include <QSettings>

using AskTrace::flag;
using AskTrace::trace;

PreparedVoice::PreparedVoice(SessionStore &store)
    : SessionController(store)
{
    // Both ends of a listening turn hand their sentence here; both are made before this.
    const auto send = [this](const QString &text) { QCoro::connect(sendPreparedVoice(text), this, [] {}); };
    if (auto *drawer = store.controller<DrawerActions>())
        connect(drawer, &DrawerActions::preparedVoiceSendRequested, this, send);
    if (auto *composer = store.controller<StagedShot>())
        composer->hooks().sendPreparedVoice = send;
}

ModelClient &PreparedVoice::models() const
{
    return m_models ? *m_models : store().services().models();
}

// The checks run in a fixed order and the first that takes the sentence ends it; true means
// nothing is left to ask.
bool PreparedVoice::takenBeforeAsk(const QString &text)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    // A key typed into the composer while listening would otherwise go out as a question.
    const DialogSkills::KeyScan scan = DialogSkills::scanKeys(text);
    // Only the first key found is applied. The sentence counts as taken even when no
    // SkillKeyInstall exists, so the key cannot fall through to the question path.
    if (scan.found()) {
        if (auto *keys = s.controller<SkillKeyInstall>())
            keys->applySkillKey(scan.keys.first(), scan.display);
        return true;
    }
    auto *pages = s.controller<MultiShot>();
    // The controller is offered the sentence before detectStart sees it, so what it accepts is not
    // also taken as a new start.
    if (pages && pages->handleMultiShotInput(text))
        return true;
    if (const std::optional<MultiShotStart> start = MultiShotRules::detectStart(text)) {
        if (pages)
            pages->startMultiShot(start->goal, start->targetPages);
        return true;
    }
    if (const std::optional<OrientRules::SpokenAction> action = OrientRules::spokenAction(text)) {
        auto *watch = s.controller<OrientWatch>();
        switch (*action) {
        case OrientRules::SpokenAction::Straighten:
            // Set before the detection starts, so any line the detection itself writes is not
            // overwritten by this one.
            chat.setStatusLine(straightenLine);
            if (auto *pose = s.controller<CameraPoseCheck>())
                pose->runCameraPoseDetect();
            break;
        case OrientRules::SpokenAction::Lock:
            if (watch)
                watch->lock()->setLocked(true);
            chat.setStatusLine(lockedLine);
            break;
        case OrientRules::SpokenAction::Unlock:
            if (watch)
                watch->lock()->setLocked(false);
            chat.setStatusLine(unlockedLine);
            break;
        }
        return true;
    }
    if (m_hooks.voiceCommand && m_hooks.voiceCommand(text))
        return true;
    // Matching works on the normalized text, while the skill receives the sentence as it was said.
    if (const std::optional<DialogSkills::Action> size = DialogSkills::textSizeAction(DialogSkills::normalize(text))) {
        if (m_hooks.runSkill)
            m_hooks.runSkill(*size, text);
        return true;
    }
    // Last in the order, so with watchFire on the commands above still work, but whatever is left
    // ends here instead of becoming a question.
    if (s.records()->settings().watchFire) {
        if (auto *pipeline = s.controller<AskPipeline>())
            Q_EMIT pipeline->misTouchNoted();
        return true;
    }
    return false;
}

// Gives back the text for the model, the text to show and a note. Without a translation both texts
// are the original; the note is filled only when a translation was tried and failed.
QCoro::Task<VoiceLanguage::Spoken> PreparedVoice::translated(QString text)
{
    const VoiceLanguage::Prefs prefs = VoiceLanguage::load(m_prefsPath);
    // A sentence without Han characters, such as "what is this", skips the model call even with
    // translation switched on.
    if (!prefs.translate || !VoiceLanguage::containsHan(text))
        co_return VoiceLanguage::Spoken{text, text, {}};
    QPointer self(this);
    store().chat()->setStatusLine(translatingLine);
    const DeskSettings &settings = store().records()->settings();
    const ModelClient::Completion reply =
        co_await models().completeOnce(settings.modelBase, store().start().apiKey, settings.modelName, translateSystem,
                                       text, m_translateTimeout, translateMaxTokens);
    // The controller went away during the wait, so no member may be touched; the caller makes the
    // same check and stops.
    if (!self)
        co_return VoiceLanguage::Spoken{text, text, {}};
    // A failed reply becomes an empty string, so it shares the path of a reply with nothing usable
    // in it. One without Latin letters is refused too, and the question goes out untranslated.
    const QString english = reply ? VoiceLanguage::cleanEnglish(reply.value()) : QString();
    if (english.isEmpty() || !VoiceLanguage::containsLatin(english))
        co_return VoiceLanguage::Spoken{text, text, VoiceLanguage::translateMiss};
    co_return VoiceLanguage::Spoken{english, VoiceLanguage::shownWithEnglish(text, english), {}};
}

QCoro::Task<> PreparedVoice::sendPreparedVoice(QString text)
{
    QPointer self(this);
    const QString said = Text::trimmed(text);
    if (said.isEmpty() || takenBeforeAsk(said))
        co_return;
    const VoiceLanguage::Spoken spoken = co_await translated(said);
    if (!self)
        co_return;
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    if (!spoken.note.isEmpty())
        chat.setStatusLine(spoken.note);

    // The decision works on a copy, which is written back before the switch so that Hold and
    // Ignore keep its changes as well.
    PendingShotState pending = chat.pendingShot();
    const ComposerSend outcome = PendingShotSend::decideChip(pending, spoken.shown, chat.solving());
    chat.setPendingShot(pending);
    bool withPicture = false;
    switch (outcome.kind) {
    case ComposerSend::Kind::Hold:
        chat.setStatusLine(outcome.text);
        trace(QStringLiteral("voice prepared held"));
        co_return;
    case ComposerSend::Kind::Ignore:
        co_return;
    // Only Staged and Text go on to an ask; Text carries a picture only if the decision says to
    // attach the live crop.
    case ComposerSend::Kind::Staged:
        withPicture = true;
        break;
    case ComposerSend::Kind::Text:
        withPicture = outcome.attachLiveCrop;
        break;
    }

    auto *pipeline = s.controller<AskPipeline>();
    if (!pipeline)
        co_return;
    // Any one of the three signs of reading is enough, so an answer being read on the phone is
    // stopped as well.
    if (s.voice()->speaking() || s.services().reader().isSpeaking() || s.speech().phoneSpeakID) {
        Q_EMIT pipeline->stopSpeakingRequested();
        trace(QStringLiteral("speak stop for ask"));
    }
    // Reached only once the question is going out; a held or ignored sentence leaves the
    // composer's text alone.
    chat.setInput(QString());
    if (!chat.chatOpen())
        chat.setChatOpen(true);
    if (!s.records()->keyReady() || Text::trimmed(s.start().apiKey).isEmpty())
        chat.setStatusLine(NoKeyLine::now(s));
    // Taken before the crop is awaited, so the picture and the ask hook work from the same box
    // even if it moves meanwhile.
    const std::optional<QuestionBox> box = pipeline->currentBox();
    const QString system = SystemPrompt::systemPrompt(s.records()->settings(), QSettings());
    const bool translatedText = spoken.shown != spoken.model;
    trace(QStringLiteral("voice prepared chars=%1 translated=%2").arg(AskTrace::chars(said), flag(translatedText)));

    AskRequest request;
    // The chat shows the shown text, modelUser is set only when the model should get different
    // words, and restoreText keeps the sentence as spoken. For an untranslated question shown and
    // model are equal, so modelUser stays empty.
    request.user = spoken.shown;
    request.system = system;
    request.modelUser = translatedText ? std::optional<QString>(spoken.model) : std::nullopt;
    request.restoreText = said;
    if (withPicture) {
        auto *picture = s.controller<QuestionPicture>();
        if (picture) {
            // The crop may come back empty; the question then goes out without a picture.
            const std::optional<QByteArray> crop = co_await picture->questionJPEGKeepingText(box);
            if (!self)
                co_return;
            request.jpeg = crop;
        }
    }
    // The hook replaces the pipeline call rather than adding to it, and also gets the box, which
    // the pipeline call does not.
    if (m_hooks.ask) {
        co_await m_hooks.ask(std::move(request), box);
        co_return;
    }
    if (auto *asks = store().controller<AskPipeline>())
        co_await asks->ask(std::move(request));
}
