#pragma once
#include "Voice/SpeechStart.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

// Why a reading could not be heard, in the order the pupil is told of them.
enum class Unheard {
    No,
    NoOutput, // no sound server or device took it: "没有找到扬声器"
    Silent,   // it went nowhere: the tool wrote nothing, the speaker is suspended: "没有声音输出"
    Muted,    // the speaker or the stream is muted: "扬声器静音了"
};

// When the pupil who asked for a reading is to be told whether it plays, counted from the ask.
struct SpeechDue {
    QElapsedTimer asked; // not started: no due time
    std::chrono::milliseconds within{0};
    [[nodiscard]] qint64 afterMs() const { return asked.isValid() ? asked.elapsed() : 0; }
    // A step that takes up to step, begun now, would end past the due time.
    [[nodiscard]] bool endsPast(std::chrono::milliseconds step) const
    {
        return asked.isValid() && asked.elapsed() + step.count() > within.count();
    }
};

// One way of reading a text aloud. The reader tries its engines in a fixed order and keeps
// the first that starts; it accepts one finish per reading, whatever an engine reports.
class SpeechEngine {
public:
    // true: the text was read to its end.
    using Finish = std::function<void(bool ranToEnd)>;
    virtual ~SpeechEngine() = default;
    // "sayfile", "nsspeech", "avspeech" or "say": the names the status trace uses.
    [[nodiscard]] virtual QString name() const = 0;
    // Called on the main thread and never holds it: tools and the speech service are waited
    // for elsewhere. A release while it runs ends it soon with a failure and leaves nothing
    // playing. finish is called on the main thread when the reading ends.
    virtual QCoro::Task<SpeechStart> start(const QString &text, double multiplier, Finish finish) = 0;
    // Readies off the main thread what a first start would otherwise wait for (the tool's voices,
    // the speaker, the speech service's voice) and keeps it; true when a start could then read.
    // Runs beside a start and never holds one up: the start only finds less to wait for.
    virtual QCoro::Task<bool> prepare() { co_return false; }
    // Silences the engine at once and forgets the reading; no finish is expected afterwards.
    virtual void release() = 0;
    [[nodiscard]] virtual bool isSpeaking() const = 0;
    // Pieces of the last started reading (1 for the one-piece engines).
    [[nodiscard]] virtual int chunkCount() const { return 1; }
    // How long the reader waits for start before it gives the engine up and releases it.
    [[nodiscard]] virtual std::chrono::milliseconds startLimit() const { return std::chrono::seconds(15); }
    // The last start failed because a tool or the speech service did not answer in time.
    [[nodiscard]] virtual bool gaveUp() const { return false; }
    // Why the last start or reading could not be heard (no sound server, no device …).
    [[nodiscard]] virtual Unheard unheard() const { return Unheard::No; }
    // The reading's due time, set by the reader before each start; an engine that can try more
    // than once begins no further try that would end past it.
    void setDue(const SpeechDue &due) { m_due = due; }

protected:
    [[nodiscard]] const SpeechDue &due() const { return m_due; }

private:
    SpeechDue m_due;
};
