#pragma once
#include <QString>
#include <span>

// Barge-in from raw microphone energy while the desk reads an answer aloud: a loudness gate,
// a sustain time, a cool-down after each trigger, and when such a microphone may run at all.
namespace EnergyBarge {
inline constexpr double thresholdDBFS = -36.0;
inline constexpr double linearRMS = 0.015848931924611134; // 10^(-36/20)
inline constexpr double windowsLinearRMS = 0.02;
inline constexpr double sustainSeconds = 0.045;
inline constexpr double cooldownSeconds = 0.5;
inline constexpr int sampleRate = 16000;
inline constexpr int sustainSamples = 720;
inline const QString statusLine = QStringLiteral("语音打断播报");
// Trace line of the desk when the speaker plays the answer and the microphone stays off.
inline const QString echoGuardTrace = QStringLiteral("status energy barge skip echo-guard");

// 0 for an empty block.
[[nodiscard]] double rms(std::span<const float> samples);
// 20·log10(rms); minus infinity for 0 or less.
[[nodiscard]] double dbfs(double rms);
[[nodiscard]] double dbfs(std::span<const float> samples);
[[nodiscard]] bool aboveGate(double dbfs);
[[nodiscard]] bool aboveGateRMS(double rms);
[[nodiscard]] bool aboveGate(std::span<const float> samples);
// "energy barge tts db=-12.3"; "-inf" for a level that is not finite.
[[nodiscard]] QString liveProof(double dbfs);
}

struct EnergyBargeTick {
    double dbfs = 0;
    bool above = false;
    bool fired = false; // interrupt the speech now
    bool operator==(const EnergyBargeTick &) const = default;
};

// Fed block by block from one thread: fires once the level stayed above the gate for 45 ms
// of consecutive audio, then stays deaf for 0.5 s of audio.
struct EnergyBargeMeter {
    double overSeconds = 0;
    double cooldownRemaining = 0;
    // A rate of 0 or less counts as 16000.
    EnergyBargeTick push(std::span<const float> samples, double sampleRate);
    // The count starts again; the cool-down stays.
    void relax() { overSeconds = 0; }
    bool operator==(const EnergyBargeMeter &) const = default;
};
