#pragma once
#include <QString>

#include <functional>
#include <memory>

class QAudioBuffer;

// One recognition over the audio appended to it. append() runs on the capture thread and
// only copies and hands the audio on; the callbacks come on the recogniser's own thread, and
// none comes after cancel() has returned.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    virtual void append(const QAudioBuffer &buffer) = 0;
    // No more audio: what is left is recognised, then a final result comes.
    virtual void endAudio() = 0;
    virtual void cancel() = 0;
};

// A recogniser of spoken Chinese that runs on this computer.
class SpeechRecognizer {
public:
    // The whole text recognised so far and whether it is final.
    using OnResult = std::function<void(const QString &text, bool final)>;
    using OnError = std::function<void()>;

    virtual ~SpeechRecognizer() = default;
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Why it is not available, for the pupil; empty when it is.
    [[nodiscard]] virtual QString problem() const = 0;
    // Null when it is not available.
    [[nodiscard]] virtual std::shared_ptr<RecognitionTask> start(OnResult onResult, OnError onError) = 0;
};
