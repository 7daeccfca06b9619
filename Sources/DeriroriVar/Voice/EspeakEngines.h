#pragma once
#include "Platform/SpeakerSinks.h"
#include "Voice/PulsePlayback.h"
#include "Voice/SpeechAttempts.h"
#include "Voice/SpeechEngine.h"
#include "Voice/SpeechWait.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

// The two engines that run the espeak-ng command: the text goes after "--", so a text
// starting with "-" is never taken for an option.
namespace EspeakEngines {
// The voices to try, best first ("cmn" …).
using Voices = std::function<QStringList()>;
// The sink to play on; none: the default output.
using Speaker = std::function<std::optional<AudioSink>()>;
// "-v", voice, "-s", words per minute, then (file: "-w", path), "--", text.
[[nodiscard]] QStringList arguments(const QString &voice, double multiplier, const QString &text,
                                    const QString &wavPath = {});
// The PCM of a RIFF/WAVE file: format and sample bytes; none for anything else.
struct Wave {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    QByteArray samples;
};
[[nodiscard]] std::optional<Wave> readWave(const QByteArray &file);
// espeak-ng with no sound output prints its audio errors ("error: No such file or directory")
// and still exits 0: true when what it printed on standard error holds one.
[[nodiscard]] bool audioFailed(const QByteArray &standardError);
}

// "sayfile": espeak-ng renders the text into "zizivizo-say-<UUID>.wav" in the temporary folder,
// played on the built-in speaker as it is written: the speaker is found first, and the first
// sound comes with the first sentence rendered, not after the whole text. The file is gone
// once playback ends, fails or is released. Rendering runs as a child the main thread does not
// wait on; asking the sound server and reading the file run off the main thread.
class EspeakFileEngine final : public QObject, public SpeechEngine {
    Q_OBJECT
public:
    // voices runs on the main thread once the tool's voice listing is read; speaker on a worker.
    EspeakFileEngine(EspeakEngines::Voices voices, EspeakEngines::Speaker speaker);
    ~EspeakFileEngine() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("sayfile"); }
    QCoro::Task<SpeechStart> start(const QString &text, double multiplier, Finish finish) override;
    // The tool's voice listing, and whether the sound server names a sink to play on.
    QCoro::Task<bool> prepare() override;
    void release() override;
    [[nodiscard]] bool isSpeaking() const override;
    [[nodiscard]] std::chrono::milliseconds startLimit() const override;
    [[nodiscard]] bool gaveUp() const override { return m_attempts.gaveUp(); }
    [[nodiscard]] Unheard unheard() const override { return m_attempts.unheard(); }

private:
    void finishPlayback(bool ok);

    EspeakEngines::Voices m_voices;
    EspeakEngines::Speaker m_speaker;
    Finish m_finish;
    PulsePlayback m_playback;
    QString m_path;
    SpeechAttempts m_attempts{SpeechAttempts::Waited::Tool};
    QPointer<QProcess> m_render;
    std::function<void()> m_cancel; // ends the wait under way
    // Set while a start waits for the first sound: the playback's end is told there.
    std::optional<SpeechWait<bool>> m_firstSound;
    std::optional<bool> m_endedEarly; // the playback ended before the start took it
};

// "say": espeak-ng speaking by itself, its sound sent to the built-in speaker (PULSE_SINK);
// one try per voice. It finishes when the process exits (status 0: read to the end).
class EspeakEngine final : public QObject, public SpeechEngine {
    Q_OBJECT
public:
    EspeakEngine(EspeakEngines::Voices voices, EspeakEngines::Speaker speaker);
    ~EspeakEngine() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("say"); }
    QCoro::Task<SpeechStart> start(const QString &text, double multiplier, Finish finish) override;
    void release() override;
    [[nodiscard]] bool isSpeaking() const override;
    [[nodiscard]] std::chrono::milliseconds startLimit() const override;
    [[nodiscard]] bool gaveUp() const override { return m_attempts.gaveUp(); }
    [[nodiscard]] Unheard unheard() const override { return m_attempts.unheard(); }

private:
    EspeakEngines::Voices m_voices;
    EspeakEngines::Speaker m_speaker;
    Finish m_finish;
    QPointer<QProcess> m_process;
    SpeechAttempts m_attempts{SpeechAttempts::Waited::Tool};
    std::function<void()> m_cancel;
};
