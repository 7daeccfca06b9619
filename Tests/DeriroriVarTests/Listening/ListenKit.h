#pragma once
#include "Drawer/DrawerActions.h"
#include "Speech/Listening.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Voice/MicCapture.h"
#include "Voice/SpeechRecognizer.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

// Runs a tool and gives its standard output; empty when it failed.
inline QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so a tool that is
    // not installed ends here like one that crashed, returned non-zero or ran past a minute.
    if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// What espeak-ng says for text in Mandarin, as 16 kHz mono 16-bit PCM (sox converts).
inline QByteArray spokenPcm(const QString &text)
{
    // The directory is deleted with its files on return; the bytes are read out before that, and
    // f, declared later, is closed first.
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("said.wav"));
    const QString raw = dir.filePath(QStringLiteral("said.raw"));
    // The "--" ends the options, so a text that begins with a dash is still spoken. Neither result
    // is checked: a failed step leaves no raw file to open, and the caller gets an empty array.
    runTool(QStringLiteral("espeak-ng"), {"-v", "cmn", "-w", wav, "--", text});
    runTool(QStringLiteral("sox"), {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw});
    QFile f(raw);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A microphone fed from 16 kHz mono 16-bit PCM: once started, a thread of its own hands every
// 1024 frames to the tap (as 32-bit floats unless asked for integers), then stays quiet.
class WavMicSource final : public MicSource {
public:
    struct Options {
        QByteArray pcm;
        bool floats = true;
        // Changes only what the two format getters answer; feed() labels its buffers 16 kHz mono
        // whatever stands here.
        AudioFormat format{16000, 1}; // what the input reports; unusable: no format at all
        std::optional<QString> startError;
        bool waitForGo = false; // the audio flows only once go() is called
    };
    explicit WavMicSource(Options options) : m_options(std::move(options)) {}
    // The feeder has to be joined before the members it reads go away, and destroying a joinable
    // std::thread would end the program.
    ~WavMicSource() override { stop(); }

    [[nodiscard]] AudioFormat outputFormat() override { return m_options.format; }
    [[nodiscard]] AudioFormat inputFormat() override { return m_options.format; }
    void silenceAndConnect(const AudioFormat &) override {}
    void installTap(Tap tap) override
    {
        const std::lock_guard lock(m_lock);
        m_tap = std::move(tap);
    }
    void removeTap() override
    {
        // feed() holds the same lock while it calls the tap, so once this returns no call is under
        // way and none follows. For the same reason a tap must not remove itself from inside its
        // own call: the mutex is not recursive.
        const std::lock_guard lock(m_lock);
        m_tap = nullptr;
    }
    std::optional<QString> start() override
    {
        if (m_options.startError)
            return m_options.startError;
        // Joins a feeder left from an earlier start; assigning to a thread that is still joinable
        // would terminate. m_running is set before the new thread exists, or its loop could see
        // false and end at once.
        stop();
        m_running = true;
        m_feeder = std::thread([this] { feed(); });
        return std::nullopt;
    }
    void stop() override
    {
        {
            // m_running is atomic, yet it changes under m_goLock: otherwise the change could fall
            // between the feeder's check and its sleep, the wake-up would be lost and the join
            // would hang.
            const std::lock_guard lock(m_goLock);
            m_running = false;
        }
        m_goWake.notify_all();
        if (m_feeder.joinable())
            m_feeder.join();
    }
    [[nodiscard]] bool isRunning() const override { return m_running; }
    void go()
    {
        {
            const std::lock_guard lock(m_goLock);
            m_go = true;
        }
        m_goWake.notify_all();
    }
    // Buffers handed to a tap so far.
    [[nodiscard]] int delivered() const { return m_delivered; }
    // True once the feeding loop has ended, also when stop() cut it short. A tail smaller than one
    // buffer is not handed over.
    [[nodiscard]] bool fedAll() const { return m_fedAll; }

private:
    void feed()
    {
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(m_options.floats ? QAudioFormat::Float : QAudioFormat::Int16);
        if (m_options.waitForGo) {
            std::unique_lock lock(m_goLock);
            // stop() has to wake this wait too, or a microphone closed before go() could never be
            // joined.
            m_goWake.wait(lock, [this] { return m_go || !m_running; });
        }
        const QByteArray &pcm = m_options.pcm;
        // Two bytes a frame, so 1024 frames are 2048 bytes. The default second of silence, 32,000
        // bytes, gives 15 buffers and leaves 1,280 bytes unused.
        const qsizetype step = framesPerBuffer * 2;
        for (qsizetype at = 0; at + step <= pcm.size() && m_running; at += step) {
            QByteArray chunk = pcm.mid(at, step);
            if (m_options.floats) {
                QByteArray floats(framesPerBuffer * qsizetype(sizeof(float)), '\0');
                const auto *in = reinterpret_cast<const qint16 *>(chunk.constData());
                auto *out = reinterpret_cast<float *>(floats.data());
                // Scales to the range from -1 up to just under 1: -32768 becomes -1.0 and 16384
                // becomes 0.5.
                for (qsizetype i = 0; i < framesPerBuffer; ++i)
                    out[i] = float(in[i]) / 32768.0f;
                chunk = floats;
            }
            const std::lock_guard lock(m_lock);
            // Without a tap the chunk is skipped and not counted, so delivered() matches what the
            // tap really received.
            if (m_tap) {
                m_tap(QAudioBuffer(chunk, format));
                ++m_delivered;
            }
        }
        m_fedAll = true;
    }

    Options m_options;
    std::mutex m_lock;
    Tap m_tap;
    std::atomic<bool> m_running = false;
    std::atomic<int> m_delivered = 0;
    std::atomic<bool> m_fedAll = false;
    std::mutex m_goLock;
    std::condition_variable m_goWake;
    bool m_go = false;
    std::thread m_feeder;
};

// A recogniser the test speaks for: every task it starts is kept, and the test makes a task
// report a text or an error from a thread of its own, as the recogniser's thread would.
class ScriptedRecognizer final : public SpeechRecognizer {
public:
    struct Task final : RecognitionTask {
        void append(const QAudioBuffer &) override { ++buffers; }
        void endAudio() override { ended = true; }
        void cancel() override
        {
            // Waits for a callback already running; after that say() and fail() stay silent. A
            // callback that cancelled its own task directly would deadlock here.
            const std::lock_guard lock(callbackLock);
            cancelled = true;
        }
        void say(const QString &text, bool final = false)
        {
            // The join means the callback has returned when say() does, but work it queued for the
            // desk's thread is still to come.
            std::thread([this, text, final] {
                const std::lock_guard lock(callbackLock);
                if (!cancelled)
                    onResult(text, final);
            }).join();
        }
        void fail()
        {
            std::thread([this] {
                const std::lock_guard lock(callbackLock);
                if (!cancelled)
                    onError();
            }).join();
        }
        // Public, so a test can call them directly and get past the cancelled check, as a result
        // already on its way would.
        OnResult onResult;
        OnError onError;
        std::mutex callbackLock;
        std::atomic<int> buffers = 0;
        bool ended = false;
        bool cancelled = false;
    };

    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] QString problem() const override { return available ? QString() : QStringLiteral("没有模型"); }
    std::shared_ptr<RecognitionTask> start(OnResult onResult, OnError onError) override
    {
        auto task = std::make_shared<Task>();
        task->onResult = std::move(onResult);
        task->onError = std::move(onError);
        // The list shares ownership, so a test can still inspect a task after the desk has dropped
        // it.
        tasks.append(task);
        return task;
    }

    bool available = true;
    QList<std::shared_ptr<Task>> tasks;
};

// A desk that listens through a WAV-fed microphone and a scripted recogniser. The catalogue
// is off unless a test turns it on (then its built-in choice decides where the turn goes).
struct ListenKit {
    explicit ListenKit(bool catalogue = false)
    {
        kit.env.set("RODAZA_CAP_HUB", catalogue ? QStringLiteral("1") : QStringLiteral("0"));
    }
    void open() { open(kit.config()); }
    void open(SessionStore::Config config)
    {
        session = kit.open(std::move(config));
        listening = session->controller<Listening>();
        // A failed assertion leaves open() alone, not the test that called it.
        ASSERT_NE(listening, nullptr);
        listening->setMicFactory([this] {
            // Copies the options as they are when the desk asks for a microphone. The desk owns
            // the result; mics keeps plain pointers, good only while the desk holds on to it.
            auto made = std::make_unique<WavMicSource>(mic);
            mics.append(made.get());
            return made;
        });
        listening->setRecognizer(recognizer);
    }
    void settings(const std::function<void(DeskSettings &)> &edit) { session->records()->editSettings(edit); }
    // The microphone button.
    void click() { session->controller<DrawerActions>()->toggleMic(); }
    [[nodiscard]] WavMicSource *lastMic() const { return mics.isEmpty() ? nullptr : mics.last(); }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList trace() const { return traceLines(kit.env); }
    [[nodiscard]] QStringList trace(const QString &part) const { return trace().filter(part); }
    [[nodiscard]] std::shared_ptr<ScriptedRecognizer::Task> task(qsizetype i = -1) const
    {
        // A negative index means the newest task; with none started the answer is null.
        return recognizer->tasks.isEmpty() ? nullptr : recognizer->tasks.at(i < 0 ? recognizer->tasks.size() - 1 : i);
    }

    SessionKit kit;
    WavMicSource::Options mic{QByteArray(16000 * 2, '\0')};
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    // Declared after the kit, the options and the recogniser, so it is destroyed before them.
    std::unique_ptr<SessionStore> session;
    Listening *listening = nullptr;
    QList<WavMicSource *> mics;
};
