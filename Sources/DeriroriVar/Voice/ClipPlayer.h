#pragma once
#include "Platform/SpeakerSinks.h"
#include "Voice/PulsePlayback.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// Plays one WAV clip (16-bit PCM) on the given sink, else on the default output, without
// changing the default. A new clip or a stop silences the one before. ended() says when a
// clip played to its end or its output failed (or, when the output says nothing, once the
// clip's length and a margin have passed: then as failed); a stop or a new clip ends it
// silently. Main thread.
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
    // The same on a sink already found (PulsePlayback::sinkFor, which waits on the sound
    // server); empty: no output takes it.
    bool playOn(const QByteArray &wav, const QString &sink);
    void stop();
    [[nodiscard]] bool isPlaying() const;

Q_SIGNALS:
    // played: the whole clip went out; false: the output stopped with an error.
    void ended(bool played);

private:
    void finish(bool played);

    PulsePlayback m_playback;
    // A sound server that stops answering never says so: a clip ends at the latest this long
    // after its own length, or after the rest of it from the output's latest word.
    QTimer m_deadline;
};
