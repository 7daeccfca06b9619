/*
 * Turns one phone pad command at a time into changes of the session's state and calls on the
 * controllers that own the drawer, voice, reading and capture. The store's gesture signal leads
 * into applyGestureCommand, which refuses empty text, asks the cooldown gate, traces the command
 * and then switches on its kind; scrolling and named commands go on to their own methods.
 * Controllers are looked up in the store for each command and may be absent, so calls on them sit
 * behind a null check. Pointer work goes through m_pointer, whose bool result picks the status
 * wording.
 */
#include "GestureApply.h"

#include "Ask/AskPipeline.h"
#include "Capture/MultiShot.h"
#include "Chat/HintBook.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Phone/PhonePadActions.h"
#include "Platform/TraceText.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Shots/ShotActions.h"
#include "Speech/ReadAloud.h"
#include "Support/Text.h"
#include "TouchPad/PadCursor.h"
#include "TouchPad/PadHelp.h"
#include "TouchPad/PadPreset.h"
#include "TouchPad/PadScroll.h"
#include "TouchPad/PadWheel.h"

#include <cmath>

using AskTrace::trace;

namespace {

int bit(bool on)
{
    return on ? 1 : 0;
}

// Shared by WakeChat and ChatToggle for the case in which the drawer stays closed.
const QString misTouchLine = QStringLiteral("误触保护，没有展开问答");

} // namespace

// The three entries fill the struct by position, so they must keep the order post, postClick,
// postScroll.
PadPointer PadPointer::system()
{
    return {&GesturePointer::post, &GesturePointer::postClick, &GesturePointer::postScroll};
}

GestureApply::GestureApply(SessionStore &store) : SessionController(store)
{
    connect(&store.events(), &SessionEvents::gesture, this, &GestureApply::applyGestureCommand);
}

void GestureApply::status(const QString &text)
{
    store().chat()->setStatusLine(text);
}

// Two refusals return before the switch: blank text and a command still cooling down. Past them,
// each kind leaves by its own return.
void GestureApply::applyGestureCommand(const PadCommand &command)
{
    using Kind = PadCommand::Kind;
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    VoiceState &voice = *s.voice();
    PhonePadActions *pad = s.controller<PhonePadActions>();
    DrawerActions *drawer = s.controller<DrawerActions>();
    const QString token = TraceText::clean(command.logToken());

    // An empty text is refused before the cooldown, so it neither uses nor waits for it.
    if (command.kind == Kind::SendText && Text::trimmed(command.text).isEmpty()) {
        status(QStringLiteral("手机没有文字"));
        trace(QStringLiteral("gesture send_text empty"));
        return;
    }
    // The gate is given seconds, so 2500 ms becomes 2.5. The clock is the monotonic one, so
    // setting the system time does not stretch or cut a cooldown.
    if (!m_gate.allow(command, double(s.clock().monotonicMs()) / 1000.0)) {
        status(QStringLiteral("手势冷却中"));
        trace(QStringLiteral("gesture cooldown ") + token);
        return;
    }
    trace(QStringLiteral("gesture ") + token);

    switch (command.kind) {
    case Kind::WakeChat:
        // With watchFire on, a wake is only noted as a mis-touch and the drawer's open state is
        // not touched.
        if (s.records()->settings().watchFire) {
            if (pad)
                pad->noteMisTouch();
            status(misTouchLine);
            return;
        }
        chat.setChatOpen(true);
        status(QStringLiteral("手机展开问答"));
        return;
    case Kind::HideChat:
        if (drawer)
            drawer->closeChat();
        status(QStringLiteral("手机收起问答"));
        return;
    case Kind::ChatToggle: {
        // Taken before the toggle, because closed afterwards can mean two things: from open it was
        // a normal close, from closed it was an opening that did not happen.
        const bool was = chat.chatOpen();
        if (drawer)
            drawer->toggleChat();
        // Still closed: the watch recorded a false trigger instead of opening.
        if (!chat.chatOpen() && !was)
            status(misTouchLine);
        else
            status(chat.chatOpen() ? QStringLiteral("手机展开问答") : QStringLiteral("手机收起问答"));
        return;
    }
    case Kind::Scroll:
        scroll(command.dy);
        return;
    case Kind::Cursor: {
        const double gain = PadPreset::resolve(s.records()->settings().touchpadPreset).gain;
        const PadCursor::Delta delta = PadCursor{command.dx, command.dy}.quartzDelta(gain);
        // A false from post changes only the status and the trace; the move is not retried.
        const bool posted = m_pointer.post(delta.x, delta.y);
        status(posted ? QStringLiteral("手机移动指针") : QStringLiteral("手机指针没有送到系统"));
        trace(QString::asprintf("gesture cursor posted=%d qx=%.1f qy=%.1f gain=%.1f", bit(posted), delta.x, delta.y,
                                gain));
        return;
    }
    case Kind::Tap:
    case Kind::Tap2: {
        const bool left = command.kind == Kind::Tap;
        const bool posted = m_pointer.postClick(left ? GesturePointer::Button::Left : GesturePointer::Button::Right);
        if (left)
            status(posted ? QStringLiteral("手机左键") : QStringLiteral("手机左键没有送到系统"));
        else
            status(posted ? QStringLiteral("手机右键") : QStringLiteral("手机右键没有送到系统"));
        trace(QStringLiteral("gesture click posted=%1 button=%2")
                  .arg(bit(posted))
                  .arg(left ? QStringLiteral("left") : QStringLiteral("right")));
        return;
    }
    case Kind::VoiceStart:
        if (pad)
            pad->beginPadVoice();
        // beginPadVoice may leave no recording behind, so the recording line is set only when one
        // is running or pending; otherwise this branch leaves the status line alone.
        if (voice.listening() || voice.voicePending())
            status(QStringLiteral("手机正在录音"));
        trace(QStringLiteral("gesture voice_start listen=%1 pending=%2")
                  .arg(bit(voice.listening()))
                  .arg(bit(voice.voicePending())));
        return;
    case Kind::VoiceEnd:
    case Kind::VoiceCancel: {
        const bool send = command.kind == Kind::VoiceEnd;
        if (pad)
            pad->endPadVoice(send);
        status(send ? QStringLiteral("手机录音结束") : QStringLiteral("手机录音已取消"));
        trace(QStringLiteral("gesture %1 listen=%2")
                  .arg(send ? QStringLiteral("voice_end") : QStringLiteral("voice_cancel"))
                  .arg(bit(voice.listening())));
        return;
    }
    case Kind::SendText:
        if (pad)
            pad->acceptPhoneUtterance(command.text);
        return;
    case Kind::StopAll:
        if (pad)
            pad->stopSpeaking();
        if (pad && (voice.listening() || voice.voicePending()))
            pad->finishVoice(false);
        status(QStringLiteral("手机全部停止"));
        return;
    case Kind::CloseAll:
        (void)closeAllLayers();
        status(QStringLiteral("手机全部关闭"));
        return;
    case Kind::SpeakLast: {
        const QList<ChatMessage> &messages = chat.messages();
        // Searches from the newest message back, passing over other roles and answers still
        // without text: with an answer "A", a question and an empty answer, "A" is read.
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->role != ChatRole::Assistant || it->text.isEmpty())
                continue;
            if (auto *asks = s.controller<AskPipeline>())
                Q_EMIT asks->speakRequested(it->text, it->id, false);
            status(QStringLiteral("手机朗读本条"));
            return;
        }
        status(QStringLiteral("没有可朗读的回答"));
        return;
    }
    case Kind::TtsToggle: {
        s.records()->editSettings([](DeskSettings &d) { d.alwaysRead = !d.alwaysRead; });
        const bool on = s.records()->settings().alwaysRead;
        // The save is not waited for and its result is ignored; the status and trace report the
        // value already changed in memory.
        QCoro::connect(s.saveSettings(), this, [](bool) {});
        status(on ? QStringLiteral("手机打开自动朗读") : QStringLiteral("手机关闭自动朗读"));
        trace(QStringLiteral("gesture tts_toggle on=%1").arg(bit(on)));
        return;
    }
    case Kind::Draw:
        s.hands()->setDrawEnabled(true);
        status(QStringLiteral("手机触控框题"));
        return;
    case Kind::Help: {
        SheetsState &sheets = *s.sheets();
        sheets.setGestureHelpVisible(!sheets.gestureHelpVisible());
        status(sheets.gestureHelpVisible() ? PadHelp::title : QStringLiteral("已关闭操作提示"));
        trace(QStringLiteral("gesture help on=%1").arg(bit(sheets.gestureHelpVisible())));
        return;
    }
    case Kind::Named:
        named(command);
        return;
    }
}

// One movement is used twice: as a fraction for the open drawer and as a wheel event for the
// system. The wheel is posted whether or not the drawer is open.
void GestureApply::scroll(double dy)
{
    ChatState &chat = *store().chat();
    const double frac = PadScroll::fraction(dy);
    // Fractions smaller than 0.002 either way are dropped: 0.0015 leaves the drawer alone, -0.002
    // moves it. A not-a-number fraction fails the comparison too.
    if (chat.chatOpen() && std::abs(frac) >= 0.002) {
        chat.setChatGestureScrollDelta(frac);
        // The counter goes up after the delta is stored, so two equal deltas in a row still differ
        // in the token, and a reader that sees the new token finds its delta in place.
        chat.setChatGestureScrollToken(chat.chatGestureScrollToken() + 1);
    }
    // Used only for the trace; postScroll is given dy itself.
    const qint32 lines = PadWheel::lines(dy);
    const bool posted = m_pointer.postScroll(dy);
    const bool up = dy < 0; // not a number counts as downwards
    if (posted)
        status(up ? QStringLiteral("手机滚轮向上") : QStringLiteral("手机滚轮向下"));
    else
        status(up ? QStringLiteral("手机问答向上") : QStringLiteral("手机问答向下"));
    trace(QString::asprintf("gesture scroll frac=%.4f open=%d token=%lld wheel=%d lines=%d", frac, bit(chat.chatOpen()),
                            static_cast<long long>(chat.chatGestureScrollToken()), bit(posted), int(lines)));
}

// Matches command.id against fixed names; an unknown one does nothing but show itself in the
// status line.
void GestureApply::named(const PadCommand &command)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    PhonePadActions *pad = s.controller<PhonePadActions>();
    const QString &name = command.id;
    if (name == QLatin1String("continue")) {
        chat.setChatOpen(true);
        status(QStringLiteral("手机：继续"));
        trace(QStringLiteral("gesture continue ask"));
        // sendComposer takes no text, so the question has to be in the input before it is called.
        chat.setInput(PadHelp::continueAsk);
        if (pad)
            pad->sendComposer();
    } else if (name == QLatin1String("mindmap")) {
        status(QStringLiteral("手机：生成脑图"));
        trace(QStringLiteral("gesture explain diagram"));
        if (auto *asks = s.controller<ChatActions>())
            asks->explain(QStringLiteral("diagram"));
    } else if (name == QLatin1String("animation")) {
        status(QStringLiteral("手机：生成动画"));
        trace(QStringLiteral("gesture explain animate"));
        if (auto *asks = s.controller<ChatActions>())
            asks->explain(QStringLiteral("animate"));
    } else if (name == QLatin1String("view_zoom")) {
        if (pad)
            pad->applyViewZoom(command.factor);
        status(QStringLiteral("手机缩放画面"));
    } else if (name == QLatin1String("view_pan")) {
        if (pad)
            pad->applyViewPan(command.dx, command.dy);
        status(QStringLiteral("手机平移画面"));
    } else if (name == QLatin1String("view_reset")) {
        if (pad)
            pad->resetChatShotZoom();
        status(QStringLiteral("手机图示 100%"));
    } else {
        status(QStringLiteral("手机手势 ") + name);
    }
}

// Goes through the layers one after another without stopping at the first open one, so a single
// call can close several. One open layer is enough to make the result true.
bool GestureApply::closeAllLayers()
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    VoiceState &voice = *s.voice();
    SheetsState &sheets = *s.sheets();
    SessionEvents &events = s.events();
    PhonePadActions *pad = s.controller<PhonePadActions>();
    DrawerActions *drawer = s.controller<DrawerActions>();
    ShotActions *shots = s.controller<ShotActions>();

    bool closed = pad && pad->cancelPointer();
    if (s.hands()->drawEnabled()) {
        // Stays off until the phone's draw command or another caller turns it on again.
        s.hands()->setDrawEnabled(false);
        Q_EMIT events.dropGestureDraftRequested();
        closed = true;
    }
    if (chat.visualPageURL()) {
        if (shots)
            shots->closeVisualPage();
        closed = true;
    }
    if (chat.chatShot()) {
        if (shots)
            shots->closeChatShot();
        closed = true;
    }
    // A reading that ReadAloud reports as starting counts too, even while speaking() is still
    // false.
    const auto *reading = s.controller<ReadAloud>();
    if (voice.speaking() || (reading && reading->readingStarting())) {
        if (pad)
            pad->stopSpeaking();
        closed = true;
    }
    const QString &trigger = s.speech().voiceTrigger;
    // The no-speech card counts as an open layer even when listening() is false. This case is
    // tested first, so finishVoice and cancelPendingVoice are not both called in one pass.
    if (voice.listening() || voice.voiceCardTitle() == HintBook::noSpeechTitle) {
        if (drawer)
            drawer->finishVoice(false);
        closed = true;
    } else if (voice.voicePending() || trigger == PhonePadActions::keyTrigger
               || trigger == PhonePadActions::listenTrigger) {
        // A key or listen trigger leads here even when voicePending() is false.
        if (pad)
            pad->cancelPendingVoice(false);
        closed = true;
    }
    if (chat.chatOpen()) {
        if (drawer)
            drawer->closeChat();
        closed = true;
    }
    // Calls the setter with false only for a sheet that is open and notes it in closed, so hidden
    // sheets get no needless setter call.
    const auto close = [&closed](bool open, auto &&shut) {
        if (!open)
            return;
        shut(false);
        closed = true;
    };
    close(sheets.gestureHelpVisible(), [&](bool v) { sheets.setGestureHelpVisible(v); });
    close(sheets.showGuide(), [&](bool v) { sheets.setShowGuide(v); });
    close(sheets.showKeyboardGuide(), [&](bool v) { sheets.setShowKeyboardGuide(v); });
    close(sheets.showSettings(), [&](bool v) { sheets.setShowSettings(v); });
    close(sheets.showHistory(), [&](bool v) { sheets.setShowHistory(v); });
    close(s.parentState()->showParent(), [&](bool v) { s.parentState()->setShowParent(v); });
    close(chat.showAnswerQR(), [&](bool v) { chat.setShowAnswerQR(v); });
    if (s.hands()->multiShot().active) {
        if (auto *pages = s.controller<MultiShot>())
            pages->multiShotCancel();
        closed = true;
    }
    close(sheets.showFirstRunKey(), [&](bool v) { sheets.setShowFirstRunKey(v); });
    return closed;
}
