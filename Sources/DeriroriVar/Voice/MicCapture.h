#pragma once
#include "Platform/AudioFormat.h"

#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QAudioBuffer;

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
    // The same, awaited: a sound server that is slow or stopped never holds the caller.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> startAwaited() { co_return start(); }
    // No tap call runs once this returns.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isRunning() const = 0;

    static constexpr qsizetype framesPerBuffer = 1024;
};

// The default microphone as the sound server lists it, recorded on a connection and a thread
// of its own made at each start: a server that went away and came back is met afresh, and one
// that is gone fails the start at once. Float samples, so the level can be measured. start()
// waits for the server up to openLimitMs (off the main thread); startAwaited() awaits the same
// limit, and stopping or ending never waits for a recording thread that the server holds (it
// ends on its own later).
class MicCapture final : public MicSource {
public:
    static constexpr int openLimitMs = 3000;
    // What startAwaited() gives when the server did not open the input in time.
    inline static const QString noAnswer = QStringLiteral("the audio input did not answer");
    // What both give where no sound server takes the connection.
    inline static const QString noServer = QStringLiteral("the sound server did not answer");

    MicCapture();
    ~MicCapture() override;

    [[nodiscard]] AudioFormat outputFormat() override;
    [[nodiscard]] AudioFormat inputFormat() override;
    void silenceAndConnect(const AudioFormat &format) override;
    void installTap(Tap tap) override;
    void removeTap() override;
    [[nodiscard]] std::optional<QString> start() override;
    [[nodiscard]] QCoro::Task<std::optional<QString>> startAwaited() override;
    void stop() override;
    [[nodiscard]] bool isRunning() const override;

    // Shared with the recording thread, which may outlive the capture.
    struct Taps {
        std::mutex lock;
        Tap tap;
        bool delivering = false; // off once stopped, so no tap call runs after stop()
        void deliver(const QAudioBuffer &buffer, const std::atomic_bool &stopped);
    };
    // An open's answer, and the recording under way; shared with the recording thread too.
    struct Outcome;
    struct Run;

private:
    // Opens the default microphone on a recording thread; the outcome is given once, by the
    // open or a limit. None: no microphone to open (why says so).
    [[nodiscard]] std::shared_ptr<Outcome> open(QString *why);
    [[nodiscard]] QAudioFormat chosenFormat() const;

    std::optional<AudioFormat> m_connected; // set by silenceAndConnect
    std::shared_ptr<Run> m_run;             // the recording under way
    bool m_running = false;
    quint64 m_turn = 0; // a stop makes the open under way stale
    std::shared_ptr<Taps> m_taps = std::make_shared<Taps>();
    QObject m_context; // the limits of awaited starts; gone with the capture
};
