/*
 * Copies the first channel out of an audio buffer in its own sample type, then resamples that copy
 * to 16 kHz separately. The copy owns its samples, so to16k() can run later and on another thread,
 * after the buffer is gone.
 */
#include "MicPcm.h"

#include "Voice/VoiceModelTab.h"

#include <QAudioBuffer>

namespace {

template <typename T>
std::vector<T> channelZero(const QAudioBuffer &buffer)
{
    const int channels = std::max(1, buffer.format().channelCount());
    const T *data = buffer.constData<T>();
    std::vector<T> out(size_t(buffer.frameCount()));
    // Samples are interleaved by channel: with two channels, frames 0, 1 and 2 are read at
    // positions 0, 2 and 4.
    for (qsizetype i = 0; i < buffer.frameCount(); ++i)
        out[size_t(i)] = data[i * channels];
    return out;
}

} // namespace

namespace MicPcm {

std::optional<Copy> firstChannel(const QAudioBuffer &buffer)
{
    const double rate = buffer.format().sampleRate();
    if (buffer.frameCount() <= 0 || !(rate > 0))
        return std::nullopt;
    switch (buffer.format().sampleFormat()) {
    case QAudioFormat::Float:
        return Copy{channelZero<float>(buffer), rate};
    case QAudioFormat::Int16:
        return Copy{channelZero<qint16>(buffer), rate};
    default:
        return std::nullopt;
    }
}

QByteArray to16k(const Copy &copy)
{
    if (const auto *floats = std::get_if<std::vector<float>>(&copy.samples))
        return VoiceModelTab::downsampleFloatToPCM16k(*floats, copy.rate);
    // The variant holds one of two types, so std::get cannot throw once the float case is ruled
    // out.
    return VoiceModelTab::downsampleInt16ToPCM16k(std::get<std::vector<qint16>>(copy.samples), copy.rate);
}

} // namespace MicPcm
