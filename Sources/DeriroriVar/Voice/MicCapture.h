#pragma once
#include "Platform/AudioFormat.h"

#include <QAudioFormat>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QAudioBuffer;
class QThread;
class MicCaptureWorker;

// A microphone the desk listens through. The tap gets every buffer (1024 frames) on the
// capture thread; it must only copy and hand the audio on. Main thread, except the tap.
class MicSource : public DictationInput {
public:
    using Tap = std::function<void(const QAudioBuffer &buffer)>;

    // Replaces any earlier tap.
    virtual void installTap(Tap tap) = 0;
    // No tap call runs once this returns.
    virtual void removeTap() = 0;
    // The error's description when the microphone does not open.
    [[nodiscard]] virtual std::optional<QString> start() = 0;
    // No tap call runs once this returns.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;

    static constexpr qsizetype framesPerBuffer = 1024;
};

// The default audio input through Qt Multimedia (PulseAudio or PipeWire), read on a thread of
// its own; float samples when the device takes them, so the level can be measured.
class MicCapture final : public MicSource {
public:
    MicCapture();
    ~MicCapture() override;

    [[nodiscard]] AudioFormat outputFormat() override;
    [[nodiscard]] AudioFormat inputFormat() override;
    void silenceAndConnect(const AudioFormat &format) override;
    void installTap(Tap tap) override;
    void removeTap() override;
    [[nodiscard]] std::optional<QString> start() override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override;

private:
    friend class MicCaptureWorker;
    void deliver(const QAudioBuffer &buffer);
    [[nodiscard]] QAudioFormat chosenFormat() const;

    std::optional<AudioFormat> m_connected; // set by silenceAndConnect
    std::unique_ptr<QThread> m_thread;
    MicCaptureWorker *m_worker = nullptr; // lives on m_thread
    bool m_running = false;
    std::mutex m_tapLock;
    Tap m_tap;
};
