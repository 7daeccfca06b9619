#pragma once
#include "Voice/SpeechStart.h"

#include <QString>
#include <functional>

// One way of reading a text aloud. The reader tries its engines in a fixed order and keeps
// the first that starts; it accepts one finish per reading, whatever an engine reports.
class SpeechEngine {
public:
    // true: the text was read to its end.
    using Finish = std::function<void(bool ranToEnd)>;
    virtual ~SpeechEngine() = default;
    // "sayfile", "nsspeech", "avspeech" or "say": the names the status trace uses.
    [[nodiscard]] virtual QString name() const = 0;
    // Called on the main thread; finish is called there when the reading ends.
    virtual SpeechStart start(const QString &text, double multiplier, Finish finish) = 0;
    // Silences the engine and forgets the reading; no finish is expected afterwards.
    virtual void release() = 0;
    [[nodiscard]] virtual bool isSpeaking() const = 0;
    // Pieces of the last started reading (1 for the one-piece engines).
    [[nodiscard]] virtual int chunkCount() const { return 1; }
};
