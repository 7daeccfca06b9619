#pragma once
#include "Platform/SpeakerSinks.h"
#include "Voice/ChunkProgress.h"
#include "Voice/SpeechEngine.h"
#include "Support/Clock.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class QTextToSpeech;

// The two engines on Qt TextToSpeech (speech-dispatcher, with espeak-ng behind it). The
// speech service plays on its own; its streams are moved to the built-in speaker as each
// reading and each chunk starts.
namespace QtSpeechEngines {
// Re-selects the built-in speaker for the speech service's streams; gives that speaker.
using Speaker = std::function<std::optional<AudioSink>()>;
// How the speech service's streams are named on the sound server.
[[nodiscard]] QStringList streamNames();
// A synthesizer bound to a Chinese locale and voice; none when the service has none.
[[nodiscard]] QTextToSpeech *makeChineseSynth(QObject *parent);
// synth as it is, or made anew when missing or in error; none without a Chinese voice.
QTextToSpeech *ready(QTextToSpeech *&synth, QObject *owner);
}

// "nsspeech": the whole text in one utterance.
class QtWholeSpeechEngine final : public QObject, public SpeechEngine {
    Q_OBJECT
public:
    explicit QtWholeSpeechEngine(QtSpeechEngines::Speaker speaker);
    ~QtWholeSpeechEngine() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("nsspeech"); }
    SpeechStart start(const QString &text, double multiplier, Finish finish) override;
    void release() override;
    [[nodiscard]] bool isSpeaking() const override;

private:
    QtSpeechEngines::Speaker m_speaker;
    QTextToSpeech *m_synth = nullptr;
    Finish m_finish;
    bool m_spoke = false;
};

// "avspeech": the text cut into chunks of 22 characters, read one after the other.
class QtChunkSpeechEngine final : public QObject, public SpeechEngine {
    Q_OBJECT
public:
    explicit QtChunkSpeechEngine(QtSpeechEngines::Speaker speaker, Clock clock = Clock::system());
    ~QtChunkSpeechEngine() override;
    [[nodiscard]] QString name() const override { return QStringLiteral("avspeech"); }
    SpeechStart start(const QString &text, double multiplier, Finish finish) override;
    void release() override;
    [[nodiscard]] bool isSpeaking() const override;
    [[nodiscard]] int chunkCount() const override { return m_progress.count(); }

private:
    void onState(int state);

    QtSpeechEngines::Speaker m_speaker;
    Clock m_clock;
    QTextToSpeech *m_synth = nullptr;
    QStringList m_chunks;
    ChunkProgress m_progress;
    int m_chunk = -1; // the chunk being read
    Finish m_finish;
};
