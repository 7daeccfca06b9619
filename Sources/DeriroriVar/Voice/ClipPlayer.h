#pragma once
#include "Platform/SpeakerSinks.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <optional>

class QAudioSink;
class QBuffer;

// Plays one WAV clip (16-bit PCM) on the given sink, else on the default output, without
// changing the default. A new clip or a stop silences the one before. Main thread.
class ClipPlayer final : public QObject {
    Q_OBJECT
public:
    explicit ClipPlayer(QObject *parent = nullptr);
    ~ClipPlayer() override;

    // Seconds of sound in a playable clip; none for anything that is not one (an error
    // reply, an empty or compressed file).
    [[nodiscard]] static std::optional<double> duration(const QByteArray &wav);
    // False, playing nothing, when the clip is not playable or no output takes it.
    bool play(const QByteArray &wav, const std::optional<AudioSink> &speaker);
    void stop();
    [[nodiscard]] bool isPlaying() const;

private:
    QAudioSink *m_sink = nullptr;
    QBuffer *m_buffer = nullptr;
};
