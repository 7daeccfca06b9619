#include "ClipPlayer.h"

#include "Voice/EspeakEngines.h"

namespace {

constexpr int deadlineMarginMs = 2000;
// An idle sink may sleep through its whole period (up to two seconds) before it takes the
// first samples of a new stream.
constexpr int startMarginMs = 2000;

} // namespace

ClipPlayer::ClipPlayer(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // The output runs on a thread of its own, so a clip still going this long after its
    // length is stuck in a server that no longer answers.
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    connect(&m_playback, &PulsePlayback::finished, this, &ClipPlayer::finish);
    // The output may begin late (a sink waking up): the rest is counted from its latest word.
    connect(&m_playback, &PulsePlayback::advanced, this, [this](int leftMs) { m_deadline.start(leftMs + deadlineMarginMs); });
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
    return playOn(wav, PulsePlayback::sinkFor(speaker));
}

bool ClipPlayer::playOn(const QByteArray &wav, const QString &sink)
{
    stop();
    auto wave = EspeakEngines::readWave(wav);
    if (!wave || wave->samples.isEmpty())
        return false;
    if (sink.isEmpty())
        return false;
    const qint64 bytesPerSecond = qint64(wave->sampleRate) * wave->channels * 2;
    const int lengthMs = int(wave->samples.size() * 1000 / bytesPerSecond);
    m_playback.play({wave->sampleRate, wave->channels, std::move(wave->samples)}, sink);
    m_deadline.start(lengthMs + startMarginMs + deadlineMarginMs);
    return true;
}

void ClipPlayer::finish(bool played)
{
    stop();
    Q_EMIT ended(played);
}

void ClipPlayer::stop()
{
    m_deadline.stop();
    m_playback.stop();
}

bool ClipPlayer::isPlaying() const
{
    return m_playback.isPlaying();
}
