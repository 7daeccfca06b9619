#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One PulseAudio/PipeWire output as pactl lists it.
struct AudioSink {
    quint32 index = 0;
    QString name;        // "alsa_output.pci-0000_00_1f.3.analog-stereo"
    QString description; // "Built-in Audio Analog Stereo"
    QString bus;         // device.bus: "pci", "usb", "bluetooth", or empty
    QString formFactor;  // device.form_factor: "internal", "speaker", "headset", …
    QString driver;      // "module-alsa-card.c", "module-combine-sink.c", …
    bool operator==(const AudioSink &) const = default;
};

// A playing stream and the sink it plays on.
struct AudioStream {
    quint32 index = 0;
    quint32 sink = 0;
    QString application; // application.name, else application.process.binary
    bool operator==(const AudioStream &) const = default;
};

// A stream the sound server plays, with what decides whether it reaches the ear.
struct PlayingStream {
    QString application; // application.name
    QString binary;      // application.process.binary
    bool muted = false;  // the stream muted, or its volume at nothing
    bool corked = false;
    bool sinkMuted = false; // its sink muted, or the sink's volume at nothing
    bool sinkSuspended = false;
    bool operator==(const PlayingStream &) const = default;
};

// The sound server's outputs, behind a seam so the speaker rule can be tested without one.
class SpeakerSinks {
public:
    virtual ~SpeakerSinks() = default;
    [[nodiscard]] virtual QList<AudioSink> sinks() = 0;
    // The default output's name; empty when unknown.
    [[nodiscard]] virtual QString defaultSink() = 0;
    [[nodiscard]] virtual QList<AudioStream> streams() = 0;
    // Moves one stream to a sink; the default output stays as it is.
    virtual bool moveStream(quint32 stream, const QString &sink) = 0;
};

// Through the sound server's own library (PulseAudio, or PipeWire's Pulse server): each call
// is one short connection of the calling thread's own, a few milliseconds where a tool run
// takes a busy machine hundreds, and waits at most 2 s. It never starts a sound server.
class PulseSpeakerSinks final : public SpeakerSinks {
public:
    [[nodiscard]] QList<AudioSink> sinks() override;
    [[nodiscard]] QString defaultSink() override;
    [[nodiscard]] QList<AudioStream> streams() override;
    bool moveStream(quint32 stream, const QString &sink) override;

    // The sink to play on: the speaker's while the server lists it, else the default output;
    // empty when there is no output or the server does not answer. One connection.
    [[nodiscard]] static QString playableSink(const std::optional<AudioSink> &speaker);
    // Every stream the server plays, with its sink's state; none when no server answered.
    [[nodiscard]] static std::optional<QList<PlayingStream>> playing();
    // The name the desk's connections and streams go by on the sound server.
    [[nodiscard]] static QByteArray clientName();
};

// Through `pactl` (PulseAudio, or PipeWire's Pulse server), found on PATH; each call waits
// at most 3 s.
class PactlSpeakerSinks final : public SpeakerSinks {
public:
    [[nodiscard]] QList<AudioSink> sinks() override;
    [[nodiscard]] QString defaultSink() override;
    [[nodiscard]] QList<AudioStream> streams() override;
    bool moveStream(quint32 stream, const QString &sink) override;

    // `pactl -f json list sinks` / `… sink-inputs`; unreadable input gives an empty list.
    [[nodiscard]] static QList<AudioSink> parseSinks(const QByteArray &json);
    [[nodiscard]] static QList<AudioStream> parseStreams(const QByteArray &json);
};
