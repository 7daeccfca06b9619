/*
 * Keeps listening and reading aloud from overlapping by ending the one before the other begins.
 * The microphone is reached through the calls in m_mic, while flags in the store's speech state
 * (voiceTrigger, tapInstalled, dictationEngineUsed) say what is left to undo. The barge-in methods
 * only reset that detector's state or write a trace line.
 */
#include "SpeechTurns.h"

#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/ReadAloud.h"

namespace {

using AskTrace::trace;

void call(const std::function<void()> &fn)
{
    if (fn)
        fn();
}

} // namespace

SpeechTurns::SpeechTurns(SessionStore &store)
    : SessionController(store), m_live(store.services().weeklyKey(), store.env())
{
}

bool SpeechTurns::micRunning() const
{
    return m_mic.running && m_mic.running();
}

void SpeechTurns::stopSpeechForListen()
{
    if (!store().voice()->speaking())
        return;
    if (auto *reading = store().controller<ReadAloud>())
        reading->stopSpeaking();
    trace(QStringLiteral("speak stop for listen"));
}

void SpeechTurns::releaseDictationBeforeSpeech()
{
    SessionStore &s = store();
    VoiceState &voice = *s.voice();
    auto &speech = s.speech();
    // A trigger of "key" or "click" counts as an open turn by itself, even while neither listening
    // nor voicePending is set.
    const bool turnOpen = voice.listening() || voice.voicePending() || speech.voiceTrigger == QStringLiteral("key")
                          || speech.voiceTrigger == QStringLiteral("click");
    if (turnOpen) {
        if (m_mic.stopMicUnsent) {
            m_mic.stopMicUnsent();
        } else {
            // No microphone feature to end the turn: end it here, unsent.
            tearDownMicEngine();
            voice.setListening(false);
            voice.setVoicePending(false);
            speech.voiceTrigger.clear();
        }
    } else if (micRunning() || speech.tapInstalled) {
        tearDownMicEngine();
    }
    // Checked again after the teardown: a stopped engine without a tap is still rebuilt if
    // dictationEngineUsed is set. Both flags are cleared afterwards, so the next reading does not
    // rebuild again.
    if (speech.dictationEngineUsed || micRunning() || speech.tapInstalled) {
        if (speech.tapInstalled)
            call(m_mic.removeTap);
        if (micRunning())
            call(m_mic.stopEngine);
        call(m_mic.rebuild);
        speech.dictationEngineUsed = false;
        speech.tapInstalled = false;
    }
}

void SpeechTurns::tearDownMicEngine()
{
    auto &speech = store().speech();
    m_live.stop();
    if (micRunning())
        call(m_mic.stopEngine);
    // The flag guards removeTap, so a second teardown does not remove the same tap twice.
    if (speech.tapInstalled) {
        call(m_mic.removeTap);
        speech.tapInstalled = false;
    }
    call(m_mic.endRecognition);
}

void SpeechTurns::stopEnergyBarge()
{
    auto &speech = store().speech();
    speech.bargeArmToken = QUuid::createUuid();
    speech.bargeTap = false;
    speech.bargeMeter = {};
}

void SpeechTurns::restoreEnergyBargeIfStillSpeaking()
{
    SessionStore &s = store();
    const VoiceState &voice = *s.voice();
    if (voice.speaking() && s.records()->settings().ttsRoute == QStringLiteral("computer") && !voice.listening()
        && !voice.voicePending())
        trace(QStringLiteral("energy barge skip echo-guard"));
}
