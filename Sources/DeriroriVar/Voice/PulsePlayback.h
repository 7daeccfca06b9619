#pragma once
#include "Platform/SpeakerSinks.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Plays 16-bit PCM on one sink through a PulseAudio stream of its own, written from a thread
// of its own: a busy main thread cannot starve it, and a stream the server kills (every
// output unplugged) or a server that goes away ends it with a failure instead of leaving
// the process without sound. Main thread.
class PulsePlayback final : public QObject {
    Q_OBJECT
public:
    struct Pcm {
        int sampleRate = 0;
        int channels = 0;
        QByteArray samples; // interleaved, little-endian
    };

    explicit PulsePlayback(QObject *parent = nullptr);
    ~PulsePlayback() override;

    // The sink to play on: the speaker's while the server lists it, else the default output;
    // empty when there is no output or the server does not answer within two seconds.
    [[nodiscard]] static QString sinkFor(const std::optional<AudioSink> &speaker);

    // Starts playing on the named sink; a playback under way is stopped first.
    void play(Pcm pcm, const QString &sink);
    // Silent within a few tens of milliseconds; the stopped playback reports nothing.
    void stop();
    [[nodiscard]] bool isPlaying() const { return m_current != nullptr; }

Q_SIGNALS:
    // Once per playback not stopped: played, every sample went out; false, the stream
    // could not be opened or failed on the way.
    void finished(bool played);
    // Every quarter second or so while it plays: how much of it is still to be heard.
    void advanced(int leftMs);

private:
    struct Run;
    std::shared_ptr<Run> m_current;
};
