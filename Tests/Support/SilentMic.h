#pragma once
#include "Voice/MicCapture.h"

// A microphone that opens and stays silent: what a session made for a test listens through
// unless the test gives its own, so no test opens this computer's microphone by accident.
class SilentMic final : public MicSource {
public:
    [[nodiscard]] AudioFormat outputFormat() override { return {16000, 1}; }
    [[nodiscard]] AudioFormat inputFormat() override { return {16000, 1}; }
    void silenceAndConnect(const AudioFormat &) override {}
    void installTap(Tap) override {}
    void removeTap() override {}
    [[nodiscard]] std::optional<QString> start() override
    {
        m_running = true;
        return std::nullopt;
    }
    void stop() override { m_running = false; }
    [[nodiscard]] bool isRunning() const override { return m_running; }

private:
    bool m_running = false;
};
