#include "ClipPlayer.h"

#include "Voice/EspeakEngines.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>

namespace {

constexpr int deadlineMarginMs = 2000;

} // namespace

ClipPlayer::ClipPlayer(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_sink)
            finish(m_sink->error() == QAudio::NoError);
    });
}

ClipPlayer::~ClipPlayer()
{
    stop();
}

std::optional<double> ClipPlayer::duration(const QByteArray &wav)
{
    const auto wave = EspeakEngines::readWave(wav);
    if (!wave || wave->samples.isEmpty())
        return std::nullopt;
    const qsizetype frameBytes = qsizetype(wave->channels) * 2;
    return double(wave->samples.size() / frameBytes) / wave->sampleRate;
}

bool ClipPlayer::play(const QByteArray &wav, const std::optional<AudioSink> &speaker)
{
    stop();
    const auto wave = EspeakEngines::readWave(wav);
    if (!wave || wave->samples.isEmpty())
        return false;
    QAudioFormat format;
    format.setSampleRate(wave->sampleRate);
    format.setChannelCount(wave->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = EspeakEngines::outputDevice(speaker);
    if (device.isNull())
        return false;
    // Not our child: Qt's PulseAudio sink runs the event loop while it is destroyed, which
    // would delete a sink already let go a second time if we were being destroyed with it.
    // The buffer is the sink's child, so it is there until the sink has stopped reading.
    m_sink = new QAudioSink(device, format);
    m_buffer = new QBuffer(m_sink);
    m_buffer->setData(wave->samples);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink->start(m_buffer);
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        stop();
        return false;
    }
    follow(m_sink);
    m_bytesPerSecond = qint64(wave->sampleRate) * wave->channels * 2;
    m_deadline.start(int(wave->samples.size() * 1000 / m_bytesPerSecond) + deadlineMarginMs);
    return true;
}

void ClipPlayer::finish(bool played)
{
    stop();
    Q_EMIT ended(played);
}

void ClipPlayer::follow(QAudioSink *sink)
{
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // A sink already let go (stopped or replaced) reports nothing.
        if (sink != m_sink)
            return;
        // Idle with samples still to play: the output was starved for a moment (a busy main
        // thread feeds it late) and picks up again; the deadline counts from here for the rest.
        if (state == QAudio::IdleState) {
            if (m_buffer->atEnd())
                finish(true);
            else
                m_deadline.start(int((m_buffer->size() - m_buffer->pos()) * 1000 / m_bytesPerSecond) + deadlineMarginMs);
        } else if (state == QAudio::StoppedState)
            finish(sink->error() == QAudio::NoError);
    });
}

void ClipPlayer::stop()
{
    m_deadline.stop();
    if (m_sink) {
        QAudioSink *sink = std::exchange(m_sink, nullptr);
        sink->stop();
        sink->deleteLater();
    }
    m_buffer = nullptr;
}

bool ClipPlayer::isPlaying() const
{
    // A starved output is idle for a moment, with the clip still under way.
    return m_sink && (m_sink->state() == QAudio::ActiveState || m_sink->state() == QAudio::IdleState);
}
