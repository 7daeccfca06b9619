#pragma once

// A recording format as the dictation input reports it.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat &) const = default;
    [[nodiscard]] bool usable() const { return sampleRate > 0 && channels > 0; }
};

// The microphone side of dictation as the format repair sees it; the voice work gives the
// real one.
class DictationInput {
public:
    virtual ~DictationInput() = default;
    [[nodiscard]] virtual AudioFormat outputFormat() = 0; // what the input hands on
    [[nodiscard]] virtual AudioFormat inputFormat() = 0;  // what the device delivers
    // Mutes the mix (the microphone is never heard) and connects the input to it in format.
    virtual void silenceAndConnect(const AudioFormat &format) = 0;
};
