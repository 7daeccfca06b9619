#pragma once
#include "Platform/SpeakerSinks.h"
#include "Support/Clock.h"
#include "Voice/ChunkProgress.h"
#include "Voice/SpeechAttempts.h"
#include "Voice/SpeechEngine.h"
#include "Voice/SpeechWait.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class SpeechService;

// The two engines on Qt TextToSpeech (speech-dispatcher, with espeak-ng behind it). They share
// one synthesizer on the speech service's thread (SpeechService); every call is sent there and
// waited for behind a limit. The speech service plays on its own; its streams are moved to the
// built-in speaker as each reading and each chunk starts.
namespace QtSpeechEngines {
// Re-selects the built-in speaker for the speech service's streams; gives that speaker. Runs on
// the speech road's worker threads (it asks the sound server).
using Speaker = std::function<std::optional<AudioSink>()>;
// How the speech service's streams are named on the sound server.
[[nodiscard]] QStringList streamNames();
// How long each call may wait for the speech service.
struct Limits {
    // Connecting and binding a Chinese voice: the voice listing (13,000 voices from espeak-ng)
    // takes about 4 s at a load of 20. A service not opened by then is asked a short question.
    std::chrono::milliseconds open{5000};
    // Asking it to read, or to stop; answering the short question.
    std::chrono::milliseconds call{3000};
    // From the ask to the start it reports (about 0.2 s on a quiet machine).
    std::chrono::milliseconds started{1000};
    // How much longer than open a service that answered the short question may take to open.
    std::chrono::milliseconds listing{25000};
};
// Moves the speech service's streams to the speaker, on a worker thread; nothing waits for it.
void reselect(const Speaker &speaker);
}

// "nsspeech": the whole text in one utterance.
class QtWholeSpeechEngine final : public QObject, public SpeechEngine {
    Q_OBJECT
public:
    explicit QtWholeSpeechEngine(QtSpeechEngines::Speaker speaker, QtSpeechEngines::Limits limits = {});
    ~QtWholeSpeechEngine() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("nsspeech"); }
    QCoro::Task<SpeechStart> start(const QString &text, double multiplier, Finish finish) override;
    // Opens the speech service and binds its Chinese voice (the seconds-long voice listing);
    // true once bound.
    QCoro::Task<bool> prepare() override;
    void release() override;
    [[nodiscard]] bool isSpeaking() const override;
    [[nodiscard]] std::chrono::milliseconds startLimit() const override;
    [[nodiscard]] bool gaveUp() const override { return m_attempts.gaveUp(); }

private:
    void onState(int slot, quint64 serial, int state);

    QtSpeechEngines::Speaker m_speaker;
    QtSpeechEngines::Limits m_limits;
    SpeechService &m_service;
    int m_slot;
    SpeechAttempts m_attempts{SpeechAttempts::Waited::Service};
    quint64 m_serial = 0;  // the say whose states count
    bool m_said = false;   // something was asked to read since the last stop
    bool m_spoke = false;
    bool m_speaking = false;
    std::optional<SpeechWait<bool>> m_waiting; // the call under way, cancelled by release
    Finish m_finish;
};

// "avspeech": the text cut into chunks of 22 characters, read one after the other.
class QtChunkSpeechEngine final : public QObject, public SpeechEngine {
    Q_OBJECT
public:
    explicit QtChunkSpeechEngine(QtSpeechEngines::Speaker speaker, Clock clock = Clock::system(),
                                 QtSpeechEngines::Limits limits = {});
    ~QtChunkSpeechEngine() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("avspeech"); }
    QCoro::Task<SpeechStart> start(const QString &text, double multiplier, Finish finish) override;
    void release() override;
    [[nodiscard]] bool isSpeaking() const override;
    [[nodiscard]] int chunkCount() const override { return m_progress.count(); }
    [[nodiscard]] std::chrono::milliseconds startLimit() const override;
    [[nodiscard]] bool gaveUp() const override { return m_attempts.gaveUp(); }

private:
    void onState(int slot, quint64 serial, int state);
    void sayChunk();

    QtSpeechEngines::Speaker m_speaker;
    Clock m_clock;
    QtSpeechEngines::Limits m_limits;
    SpeechService &m_service;
    int m_slot;
    SpeechAttempts m_attempts{SpeechAttempts::Waited::Service};
    quint64 m_serial = 0;
    bool m_said = false;
    bool m_speaking = false;
    double m_rate = 0.0;
    std::optional<SpeechWait<bool>> m_waiting;
    QStringList m_chunks;
    ChunkProgress m_progress;
    int m_chunk = -1; // the chunk being read
    Finish m_finish;
};
