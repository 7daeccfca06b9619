#pragma once
#include "Platform/SpeakerSinks.h"

#include <QStringList>
#include <optional>

// Spoken answers come out of the computer's own speaker, not a display, a television or a
// Bluetooth set that happens to be the default output. The desk never changes the default:
// its own streams are played on the built-in sink, and the speech service's streams are
// moved there while a reading runs. Every call waits on the sound server: any thread but the
// main one.
class SpeakerOutput {
public:
    // The built-in speaker among sinks: HDMI/DisplayPort, Bluetooth and combined sinks never;
    // then the first internal or PCI device, else the first described as "Built-in", else the
    // first whose name says speaker ("speaker", "扬声器").
    [[nodiscard]] static std::optional<AudioSink> builtIn(const QList<AudioSink> &sinks);

    explicit SpeakerOutput(SpeakerSinks &sinks) : m_sinks(sinks) {}
    // The sound server's own outputs, through its library. It lives to the end of the process: the
    // speech road asks it on worker threads that a quitting desk does not wait for.
    [[nodiscard]] static SpeakerOutput &system();

    // The sink a reading should play on, traced as the reading starts; none without a
    // built-in speaker (the default output plays then).
    std::optional<AudioSink> pushBuiltInForSpeech();
    // The built-in sink, with every stream of the given applications that plays elsewhere
    // moved onto it; none without a built-in speaker.
    std::optional<AudioSink> ensureBuiltInStillSelected(const QStringList &applications = {});

private:
    SpeakerSinks &m_sinks;
};
