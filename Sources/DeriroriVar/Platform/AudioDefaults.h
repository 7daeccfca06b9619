#pragma once
#include <QString>

// The system's default audio input, which Qt lists but cannot change. Tests put their own in.
class AudioDefaults
{
public:
    virtual ~AudioDefaults() = default;
    // Makes the source with this name the default input; false when refused.
    virtual bool setDefaultSource(const QString &name) = 0;
};

// PulseAudio (or PipeWire's pulse server) through `pactl set-default-source`.
class PactlDefaults final : public AudioDefaults
{
public:
    bool setDefaultSource(const QString &name) override;
};
