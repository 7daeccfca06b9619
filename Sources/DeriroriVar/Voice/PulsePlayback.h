#pragma once
#include "Platform/SpeakerSinks.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PcmSource;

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
    // Plays a RIFF/WAVE file (16-bit PCM) that its writer is still writing: the samples are read
    // from it as they come, so the first sound does not wait for the whole file. The playback
    // ends once writerEnded has been told and every sample of the file went out.
    void playGrowing(const QString &path, const QString &sink);
    // The writer of the growing file is done: ok, every sample is in it; not ok, it stopped
    // short and the playback ends as failed where the samples end.
    void writerEnded(bool ok);
    // Silent within a few tens of milliseconds; the stopped playback reports nothing.
    void stop();
    [[nodiscard]] bool isPlaying() const { return m_current != nullptr; }

Q_SIGNALS:
    // Once per playback, when its first samples went out to the sink.
    void began();
    // Once per playback not stopped: played, every sample went out; false, the stream
    // could not be opened or failed on the way.
    void finished(bool played);
    // Every quarter second or so while it plays: how much of it is still to be heard.
    void advanced(int leftMs);

private:
    struct Run;
    void start(const QString &sink, const QString &growing,
               std::function<std::unique_ptr<PcmSource>(const std::shared_ptr<Run> &)> source);

    std::shared_ptr<Run> m_current;
};
