#pragma once
#include <QString>
#include <optional>

// How long one phone-board picture took from decoding to the screen, judged against the
// desk's limits (50 ms end to end, 30 frames a second).
struct ExtDisplayLatencySample {
    double renderMs = 0;
    std::optional<double> encodeMs;      // never measured on the desk
    std::optional<double> transmitGapMs; // since the previous frame; none for the first
    double decodeMs = 0;
    double e2eMs = 0;
    double fps = 0; // of the last closed one-second window; 0 until one closed
    bool passE2E = true;
    bool passFPS = true;
    bool operator==(const ExtDisplayLatencySample &) const = default;

    // "[ExtDisplayLatency] e2e=50.0ms decode=30.0ms render=20.0ms gap=nil encode=nil fps=0.0
    // pass_e2e=true pass_fps=true"
    [[nodiscard]] QString probeLine() const;
};

// Notes every phone-board frame the desk shows. Main thread only; no lock.
class ExtDisplayLatencyMeter
{
public:
    // now in seconds of a monotonic clock.
    ExtDisplayLatencySample note(double decodeMs, double presentMs, double now);

    [[nodiscard]] const std::optional<ExtDisplayLatencySample> &last() const { return m_last; }
    [[nodiscard]] double fps() const { return m_fps; }
    [[nodiscard]] int frameCount() const { return m_frameCount; }
    [[nodiscard]] int framesSinceLog() const { return m_framesSinceLog; }

    // The frame handler's trace: on the first frame and every 30th, "status " + probeLine to
    // the trace and the system log; then framesSinceLog starts again.
    void logIfDue(const ExtDisplayLatencySample &sample);

private:
    std::optional<ExtDisplayLatencySample> m_last;
    double m_lastPresentAt = 0;
    double m_fpsStamp = 0;
    int m_framesInWindow = 0;
    double m_fps = 0;
    int m_framesSinceLog = 0;
    int m_frameCount = 0;
};
