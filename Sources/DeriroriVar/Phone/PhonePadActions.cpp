/*
 * Carries out pad actions on the desk: voice holds, recognised text, zoom and pan of the open
 * picture, cancelling a drag, and counting false triggers. The working state lives in the session
 * store, and other controllers are looked up there, with an absent one skipped. A voice hold runs
 * from beginPadVoice to endPadVoice; when the desk cannot listen itself, the words arrive through
 * acceptPhoneUtterance and leave through the composer. The trigger, the text wait and the voice
 * generation in the shared speech state tie these steps together.
 */
#include "PhonePadActions.h"

#include "Ask/AskPipeline.h"
#include "Capture/FireShotBook.h"
#include "Chat/HintBook.h"
#include "DeskShell/DeskPermissions.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Lesson/LessonPageCommands.h"
#include "Lessons/OverlayViewport.h"
#include "Platform/TraceText.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"
#include "Transport/ControlMessages.h"

#include <QJsonObject>

using AskTrace::flag;
using AskTrace::trace;

// Both connections are made once, here. A controller the store does not yet hold at this moment
// stays unconnected, so AskPipeline and DrawerActions have to be registered before this object is
// built.
PhonePadActions::PhonePadActions(SessionStore &store) : SessionController(store)
{
    // The ask refuses while the watch is on and keeps the picture as a false trigger here.
    if (auto *asks = store.controller<AskPipeline>())
        connect(asks, &AskPipeline::misTouchNoted, this, &PhonePadActions::noteMisTouch);
    if (auto *drawer = store.controller<DrawerActions>())
        connect(drawer, &DrawerActions::pendingVoiceCancelRequested, this, &PhonePadActions::cancelPendingVoice);
}

void PhonePadActions::stopSpeaking()
{
    // The reader listens to the ask's stop, one road for every caller.
    if (auto *asks = store().controller<AskPipeline>())
        Q_EMIT asks->stopSpeakingRequested();
}

void PhonePadActions::finishVoice(bool send)
{
    if (auto *drawer = store().controller<DrawerActions>())
        drawer->finishVoice(send);
}

void PhonePadActions::sendComposer()
{
    if (auto *chat = store().controller<ChatActions>())
        Q_EMIT chat->composerSendRequested(false);
}

// Starts a hold in one of two ways. With microphone and recognition both authorized, the desk
// listens itself; if either is not, the hold only marks that text is awaited from the phone. Both
// ways stop the reading voice and raise the generation first, so that the new attempt has its own
// number.
void PhonePadActions::beginPadVoice()
{
    SessionStore &s = store();
    VoiceState &voice = *s.voice();
    SessionPlain::Speech &speech = s.speech();
    // This runs before the early return below, so an old "no speech" card is replaced even when
    // the hold itself is refused.
    if (voice.voiceCardTitle() == HintBook::noSpeechTitle) {
        voice.setVoiceCardTitle(HintBook::listenTitle);
        voice.setVoiceSubtitle(HintBook::listenSubtitle);
    }
    // A running or keyboard-held dictation owns the microphone.
    if (voice.listening() || voice.voicePending() || speech.voiceTrigger == keyTrigger)
        return;
    // With nothing listening or pending, a listen trigger is left over from an earlier hold. It
    // must not block a new one, unlike the key trigger, which does.
    if (speech.voiceTrigger == listenTrigger)
        speech.voiceTrigger.clear();

    const DeskAuth microphone = s.start().microphoneAuth;
    const DeskAuth recognition = s.start().speechAuth;
    if (microphone == DeskAuth::Authorized && recognition == DeskAuth::Authorized) {
        speech.phoneTextWait = false;
        stopSpeaking();
        ++speech.voiceGeneration;
        speech.voiceTrigger = listenTrigger;
        // The signal goes out last, so a slot called directly already sees the new generation and
        // trigger.
        if (auto *drawer = s.controller<DrawerActions>())
            Q_EMIT drawer->micStartRequested();
        return;
    }

    // The desk cannot listen: the phone recognises the speech and sends the text.
    stopSpeaking();
    ++speech.voiceGeneration;
    speech.voiceTrigger = listenTrigger;
    voice.setListening(false);
    voice.setVoicePending(false);
    speech.phoneTextWait = true;
    // Without a hint, the permission line and the status line keep what they showed before.
    if (const auto hint = DeskPermissions::holdHint(microphone, recognition)) {
        s.sheets()->setPermissionLine(hint);
        s.chat()->setStatusLine(hint->line);
    }
    trace(QStringLiteral("voice hold phone-text speech=") + toString(recognition) + QStringLiteral(" audio=")
          + toString(microphone) + QStringLiteral(" listen=0"));
}

// Ends a hold by what is actually running: a wait for the phone's text, a dictation on the desk,
// or neither. The message count is taken on entry, so the trace shows whether ending the hold
// added a message, for example "messages=4->5".
void PhonePadActions::endPadVoice(bool send)
{
    SessionStore &s = store();
    VoiceState &voice = *s.voice();
    SessionPlain::Speech &speech = s.speech();
    const qsizetype before = s.chat()->messages().size();
    const QString word = send ? QStringLiteral("end") : QStringLiteral("cancel");
    const auto counts = [&] {
        return QStringLiteral(" messages=%1->%2").arg(before).arg(s.chat()->messages().size());
    };

    // The wait flag alone is not enough, because it survives a cancel. If a desk dictation has
    // started since, that one has to be finished instead.
    if (speech.phoneTextWait && !voice.listening() && !voice.voicePending()) {
        speech.voiceTrigger.clear();
        // A cancel keeps waiting: the phone may still send what it heard.
        if (send)
            speech.phoneTextWait = false;
        trace(QStringLiteral("pad voice ") + word + QStringLiteral(" phone-text") + counts() + QStringLiteral(" listen=0"));
        return;
    }
    // The trigger counts as well as the two flags, so a hold that has not reached listening or
    // pending is still closed. A dictation held by the key is ended here too.
    if (voice.listening() || voice.voicePending() || speech.voiceTrigger == listenTrigger
        || speech.voiceTrigger == keyTrigger) {
        finishVoice(send);
    } else if (s.records()->settings().asrRoute == QStringLiteral("phone") && s.records()->settings().micEnabled) {
        releasePhoneMicrophone();
    }
    trace(QStringLiteral("pad voice ") + word + counts() + QStringLiteral(" listen=") + flag(voice.listening()));
}

void PhonePadActions::acceptPhoneUtterance(const QString &text)
{
    SessionStore &s = store();
    VoiceState &voice = *s.voice();
    SessionPlain::Speech &speech = s.speech();
    const QString clean = Text::trimmed(text);
    qsizetype users = 0;
    for (const ChatMessage &message : s.chat()->messages())
        users += message.role == ChatRole::User ? 1 : 0;

    // This also closes a wait that a cancelled hold left open.
    speech.phoneTextWait = false;
    // A dictation of the desk's own gives way to what the phone heard.
    if (voice.listening() || voice.voicePending() || speech.voiceTrigger == listenTrigger
        || speech.voiceTrigger == keyTrigger)
        finishVoice(false);
    s.chat()->setInput(clean);
    sendComposer();
    // Only the trace is shortened. A text of 30 graphemes is sent whole and logged as chars=30
    // with its first 24 shown.
    QString shown = Text::graphemePrefix(clean, 24);
    shown.replace(u'\n', u' ');
    trace(QStringLiteral("pad voice text users=%1 chars=%2 text=").arg(users).arg(Text::graphemeCount(clean))
          + TraceText::clean(shown));
}

// Abandons an attempt that is still pending. The generation is raised before the signal carries
// it, so at 4 the listeners are told to prepare for 5 and a result marked 4 no longer matches.
void PhonePadActions::cancelPendingVoice(bool proof)
{
    SessionStore &s = store();
    SessionPlain::Speech &speech = s.speech();
    ++speech.voiceGeneration;
    // A late result of the abandoned attempt is dropped by its generation.
    Q_EMIT s.events().prepareVoiceAttemptRequested(speech.voiceGeneration);
    s.voice()->setVoicePending(false);
    speech.voiceTrigger.clear();
    if (s.records()->settings().asrRoute == QStringLiteral("phone"))
        releasePhoneMicrophone();
    if (proof)
        trace(QStringLiteral("key Option up pending"));
    // Has to come after the pending flag is cleared, since the check inside requires that no
    // dictation is pending.
    restoreEnergyBargeIfStillSpeaking();
}

// An open visual page takes the zoom before an SVG shot does, and any other picture is left alone.
// The new zoom is stored first and read back for the page script, so page and state agree.
void PhonePadActions::applyViewZoom(double factor)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    if (chat.visualPageURL()) {
        chat.setVisualZoom(OverlayViewport::scaledZoom(chat.visualZoom(), factor));
        if (auto *page = s.controller<LessonPageCommands>())
            page->runVisualPage(OverlayViewport::pageScript(chat.visualZoom(), chat.visualPanX(), chat.visualPanY()));
        trace(QString::asprintf("visual zoom=%.2f factor=%.2f", chat.visualZoom(), factor));
        return;
    }
    if (auto shot = chat.chatShot(); shot && shot->isSVG()) {
        shot->zoom = OverlayViewport::scaledZoom(shot->zoom, factor);
        chat.setChatShot(shot);
        trace(QString::asprintf("map zoom=%.2f factor=%.2f", shot->zoom, factor));
        return;
    }
    trace(QStringLiteral("view zoom skip closed"));
}

void PhonePadActions::applyViewPan(double dx, double dy)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    if (chat.visualPageURL()) {
        chat.setVisualPanX(OverlayViewport::shiftedPan(chat.visualPanX(), dx));
        chat.setVisualPanY(OverlayViewport::shiftedPan(chat.visualPanY(), dy));
        if (auto *page = s.controller<LessonPageCommands>())
            page->runVisualPage(OverlayViewport::pageScript(chat.visualZoom(), chat.visualPanX(), chat.visualPanY()));
        trace(QString::asprintf("visual pan=%.0f,%.0f", chat.visualPanX(), chat.visualPanY()));
        return;
    }
    if (auto shot = chat.chatShot(); shot && shot->isSVG()) {
        shot->panX = OverlayViewport::shiftedPan(shot->panX, dx);
        shot->panY = OverlayViewport::shiftedPan(shot->panY, dy);
        chat.setChatShot(shot);
        trace(QString::asprintf("map pan=%.0f,%.0f", shot->panX, shot->panY));
        return;
    }
    trace(QStringLiteral("view pan skip closed"));
}

// Acts on the SVG shot only, even while a visual page is open, and clears the pan along with the
// zoom.
void PhonePadActions::resetChatShotZoom()
{
    ChatState &chat = *store().chat();
    auto shot = chat.chatShot();
    if (!shot || !shot->isSVG())
        return;
    shot->zoom = 1.0;
    shot->panX = 0;
    shot->panY = 0;
    chat.setChatShot(shot);
    trace(QStringLiteral("map zoom=1.00"));
}

// Returns true only if there was something to cancel. A box edit is handled before a plain drag or
// draft, because it has a rectangle to restore.
bool PhonePadActions::cancelPointer()
{
    SessionStore &s = store();
    SessionPlain::Picture &picture = s.picture();
    if (!picture.boxEdit) {
        if (!picture.mouseDrag && !s.hands()->draft())
            return false;
        picture.mouseDrag = false;
        s.hands()->setDraft(std::nullopt);
        // Both kinds of cancel raise this number, so a value taken before the cancel no longer
        // matches.
        ++picture.pointerGeneration;
        s.finishDrawChrome();
        trace(QStringLiteral("mouse draw cancel"));
        s.chat()->setStatusLine(QStringLiteral("已取消画框"));
        return true;
    }
    // The box goes back to where it stood when the edit began.
    const SessionPlain::BoxEdit edit = *picture.boxEdit;
    Q_EMIT s.events().writeBoxRectRequested(edit.id, edit.startRect);
    picture.boxEdit.reset();
    picture.mouseDrag = false;
    ++picture.pointerGeneration;
    trace(QStringLiteral("box edit cancel"));
    s.chat()->setStatusLine(QStringLiteral("已取消题框拖动"));
    return true;
}

// Counts a false trigger only while the watch is on. The count is raised before the hint is built,
// so the status line includes this one.
void PhonePadActions::noteMisTouch()
{
    SessionStore &s = store();
    if (!s.records()->settings().watchFire)
        return;
    HandsState &hands = *s.hands();
    hands.setMisTouchCount(hands.misTouchCount() + 1);
    HintBook::DeskState state;
    state.watching = true;
    state.misTouchCount = int(hands.misTouchCount());
    s.chat()->setStatusLine(HintBook::line(state));
    if (!s.link()->frame())
        return;
    // The slot fills in the name through the pointer, so it must run before the emit returns. A
    // name still empty afterwards is reported as a frame that was not written.
    QString name;
    Q_EMIT s.events().storeShotRequested(FireShotBook::watchFolder, QStringLiteral("watch"), &name);
    hands.setWatchShotNote(name.isEmpty() ? QStringLiteral("这一帧没有写成文件。") : QStringLiteral("已写入 ") + name);
}

// Does not check the speech route itself; callers decide whether the phone's microphone is in use.
void PhonePadActions::releasePhoneMicrophone()
{
    store().stream().send(ControlMessages::listen(false));
}

void PhonePadActions::restoreEnergyBargeIfStillSpeaking()
{
    SessionStore &s = store();
    const VoiceState &voice = *s.voice();
    // Only a note: the barge-in stays off while the desk's own voice plays.
    if (voice.speaking() && s.records()->settings().ttsRoute == QStringLiteral("computer") && !voice.listening()
        && !voice.voicePending())
        trace(QStringLiteral("energy barge skip echo-guard"));
}
