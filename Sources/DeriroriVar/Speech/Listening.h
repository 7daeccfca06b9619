#pragma once
#include "Session/SessionController.h"
#include "Speech/SpeechTurns.h"
#include "Voice/MicCapture.h"
#include "Voice/SpeechRecognizer.h"
#include "Voice/VoiceBoxes.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include <qcoro/qcorotask.h>

class QAudioBuffer;

// The listening side of the session: a push-to-talk turn opens the microphone once the route
// and the permissions allow it, and what is heard reaches the listening card and the composer
// from this computer's recogniser, the gateway's streaming recognition or the capture kept
// for a personal endpoint. A recogniser error before any text re-arms recognition once, then
// has the captured audio transcribed. Late steps of an older turn or recognition task are
// dropped by their generation and epoch. Main thread; the microphone's tap and the
// recogniser's callbacks only copy, lock and hop here.
class Listening : public SessionController {
    Q_OBJECT
public:
    using MicFactory = std::function<std::unique_ptr<MicSource>()>;

    explicit Listening(SessionStore &store);
    ~Listening() override;

    void bootStep(BootStep step) override;

    // Opens the turn whose voiceTrigger and voiceGeneration the caller has just set.
    void startMic();
    // Resets the per-attempt state for the generation.
    void prepareVoiceAttempt(qint64 generation);
    // One recognised text, on the main thread.
    void applyVoicePartial(const QString &text, bool isFinal, qint64 generation, qint64 serial);
    // The recogniser reported an error.
    void noteVoiceTaskError(qint64 generation, qint64 epoch);

    // This computer's recogniser is there and can listen (permissions aside).
    [[nodiscard]] bool recognizerAvailable() const;
    // Why it cannot, in the pupil's words; empty when it can.
    [[nodiscard]] QString recognizerProblem() const;
    // The recogniser's text of the current turn.
    [[nodiscard]] QString voiceDraft() const;
    [[nodiscard]] float voiceLevelPeak() const;

    // Where the microphone comes from; the default input unless a test gives its own. The
    // engine is made again from it when the turn-taking rebuilds it.
    void setMicFactory(MicFactory factory);
    // This computer's recogniser; the one of the data root's model folder unless a test gives
    // its own.
    void setRecognizer(std::shared_ptr<SpeechRecognizer> recognizer);

private:
    // What the tap reaches: each part locks for itself.
    struct TapTargets;

    void loadRecognizer();
    QCoro::Task<> beginRecognition(qint64 generation);
    QCoro::Task<> takeFallbackTranscript(qint64 generation);
    void dropMicStart(qint64 generation);
    void armRecognitionTask(qint64 generation);
    void continueAfterPermissions(qint64 generation);
    void dropRecognition();
    void endRecognition();
    // The turn's generation is current and its trigger lets it go on.
    [[nodiscard]] bool holds(qint64 generation) const;
    [[nodiscard]] bool triggerHolds() const;
    [[nodiscard]] bool recognizerReady() const;
    [[nodiscard]] MicSource &engine();
    SpeechTurns *turns();
    void stopEnergyBarge();
    void restoreEnergyBarge();
    // The line shown, the trigger cleared, nothing pending.
    void refuse(const QString &line);
    // refuse, the trace line, and the barge-in restore of every failed start.
    void failStart(const QString &line, const QString &traceLine);

    MicFactory m_micFactory;
    std::unique_ptr<MicSource> m_engine;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<RecognitionTask> m_task;
    std::shared_ptr<VoiceDraftBox> m_draft = std::make_shared<VoiceDraftBox>();
    std::shared_ptr<TapTargets> m_targets;
    QPointer<SpeechTurns> m_turns; // once its engine seam is set
    bool m_recognizerGiven = false;
};
