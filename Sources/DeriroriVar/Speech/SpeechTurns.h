#pragma once
#include "Session/SessionController.h"
#include "Voice/R2T2Live.h"

#include <functional>

// What the turn-taking needs of the microphone's audio engine. The microphone feature fills
// it; an empty call does nothing (a question answers false).
struct MicSeam {
    // Ends the listening turn without sending what was heard; tears the engine down itself.
    std::function<void()> stopMicUnsent;
    std::function<bool()> running;
    std::function<void()> stopEngine;
    std::function<void()> removeTap; // the tap on input bus 0
    // Tells the recognition that the audio has ended, cancels its task and forgets both.
    std::function<void()> endRecognition;
    // Resets the engine and replaces it by a new one.
    std::function<void()> rebuild;
};

// The desk never listens and reads aloud at once: a listening turn stops a reading, a
// reading ends a listening turn unsent and frees the microphone's engine. Also the state of
// the energy barge-in detector, which nothing arms: it is only cleared and traced. Main thread.
class SpeechTurns : public SessionController {
    Q_OBJECT
public:
    explicit SpeechTurns(SessionStore &store);

    void setMic(MicSeam mic) { m_mic = std::move(mic); }
    // The gateway's streaming recognition of the listening turns.
    [[nodiscard]] R2T2Live &live() { return m_live; }

    // Before a listening turn: a reading in progress stops ("已停止播放。").
    void stopSpeechForListen();
    // Before a reading: a pending or running listening turn ends unsent, and an engine that
    // listened, runs or holds a tap is rebuilt.
    void releaseDictationBeforeSpeech();
    void tearDownMicEngine();
    void stopEnergyBarge();
    // Trace only, while the desk's own voice reads and nobody listens.
    void restoreEnergyBargeIfStillSpeaking();

private:
    [[nodiscard]] bool micRunning() const;

    MicSeam m_mic;
    R2T2Live m_live;
};
