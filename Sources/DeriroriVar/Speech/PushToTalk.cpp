#include "PushToTalk.h"

#include "Board/KeyboardShortcuts.h"
#include "Dialog/ShortcutMap.h"
#include "Drawer/DrawerActions.h"
#include "Phone/PhonePadActions.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"

#include <QKeyEvent>
#include <QPointer>

namespace {

using AskTrace::trace;

const QString keyTrigger = QStringLiteral("key");
const QString clickTrigger = QStringLiteral("click");

} // namespace

PushToTalk::PushToTalk(SessionStore &store) : SessionController(store)
{
    // The key handler is made before this feature and routes the talk keys here.
    if (auto *keys = store.controller<KeyboardShortcuts>()) {
        QPointer self(this);
        ShortcutHooks &hooks = keys->hooks();
        hooks.holdVoice = [self](bool down) {
            if (self)
                self->holdVoice(down);
        };
        hooks.handleCommandHold = [self](const QKeyEvent &event) { return self && self->handleCommandHold(event); };
        hooks.cancelCommandHold = [self] {
            if (self)
                self->cancelCommandHold();
        };
    }
}

bool PushToTalk::voiceBound() const
{
    return ShortcutMap::action(QStringLiteral("LeftAlt"), store().records()->settings().shortcuts)
        == QStringLiteral("voice");
}

void PushToTalk::finishOrDrop(bool send)
{
    SessionStore &s = store();
    if (s.voice()->listening()) {
        if (auto *drawer = s.controller<DrawerActions>())
            drawer->finishVoice(send);
    } else if (auto *pad = s.controller<PhonePadActions>()) {
        pad->cancelPendingVoice(send);
    }
}

void PushToTalk::holdVoice(bool down)
{
    if (!voiceBound())
        return;
    SessionStore &s = store();
    const VoiceState &voice = *s.voice();
    SessionPlain::Speech &speech = s.speech();
    if (down) {
        // A held key repeats its press; a turn already under way keeps going.
        if (voice.listening() || voice.voicePending() || speech.voiceTrigger == keyTrigger
            || speech.voiceTrigger == clickTrigger)
            return;
        ++speech.voiceGeneration;
        speech.voiceTrigger = keyTrigger;
        trace(QStringLiteral("key Option down"));
        // The listening side opens the turn for the trigger and generation just set.
        if (auto *drawer = s.controller<DrawerActions>())
            Q_EMIT drawer->micStartRequested();
        return;
    }
    // A turn of the microphone button is not this key's to end.
    if (speech.voiceTrigger != keyTrigger)
        return;
    trace(QStringLiteral("key Option up"));
    finishOrDrop(true);
}

bool PushToTalk::handleCommandHold(const QKeyEvent &event)
{
    if (!voiceBound())
        return false;
    SessionPlain::Speech &speech = store().speech();
    if (event.type() != QEvent::KeyPress) {
        if (speech.commandHoldArmed) {
            speech.commandHoldArmed = false;
        } else if (speech.commandHoldActive) {
            speech.commandHoldActive = false;
            trace(QStringLiteral("key Command release"));
            holdVoice(false);
        }
        return false;
    }
    // X repeats the press of a held key; the hold is one press.
    if (event.isAutoRepeat())
        return false;
    // Caps Lock and the keypad do not count; Shift, Control and Alt make it a chord.
    const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if ((event.modifiers() & chord) == Qt::NoModifier && !speech.commandHoldActive) {
        const qint64 generation = ++speech.commandHoldGeneration;
        speech.commandHoldArmed = true;
        m_after(commandHoldDelay, this, [this, generation] {
            SessionPlain::Speech &held = store().speech();
            if (!held.commandHoldArmed || held.commandHoldGeneration != generation)
                return;
            held.commandHoldArmed = false;
            held.commandHoldActive = true;
            trace(QStringLiteral("key Command hold"));
            holdVoice(true);
        });
        return false;
    }
    cancelCommandHold();
    return false;
}

void PushToTalk::cancelCommandHold()
{
    SessionPlain::Speech &speech = store().speech();
    speech.commandHoldArmed = false;
    ++speech.commandHoldGeneration;
    if (!speech.commandHoldActive)
        return;
    speech.commandHoldActive = false;
    trace(QStringLiteral("key Command combo cancel"));
    if (speech.voiceTrigger == keyTrigger)
        finishOrDrop(false);
}
