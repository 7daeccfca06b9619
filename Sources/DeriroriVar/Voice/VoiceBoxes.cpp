/*
 * Keeps two mutex-guarded values shared between threads: the latest text of the listening turn
 * that owns the box, where a write from another turn is refused, and a running peak level.
 */
#include "VoiceBoxes.h"

#include <QAudioBuffer>

#include <cmath>

void VoiceDraftBox::reset(qint64 owner)
{
    const std::lock_guard lock(m_lock);
    m_owner = owner;
    m_text.clear();
    m_serial = 0;
}

qint64 VoiceDraftBox::write(const QString &text, qint64 generation)
{
    const std::lock_guard lock(m_lock);
    if (m_owner != generation)
        return -1;
    m_text = text;
    // Starts again at 1 after a reset, so serials order the drafts of one owner only.
    return ++m_serial;
}

QString VoiceDraftBox::text(qint64 generation) const
{
    const std::lock_guard lock(m_lock);
    return m_owner == generation ? m_text : QString();
}

void VoiceLevelBox::note(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    if (format.sampleFormat() != QAudioFormat::Float || buffer.frameCount() <= 0)
        return;
    const int channels = format.channelCount();
    if (channels <= 0)
        return;
    const float *samples = buffer.constData<float>();
    // Every 16th frame is enough for a level, and keeps the capture thread's work small.
    float peak = 0;
    // Samples are interleaved, so frame * channels is a frame's first channel: in stereo, frame 16
    // starts at sample 32.
    for (qsizetype frame = 0; frame < buffer.frameCount(); frame += 16)
        peak = std::max(peak, std::fabs(samples[frame * channels]));
    if (peak <= 0)
        return;
    const std::lock_guard lock(m_lock);
    m_stored = std::max(m_stored, peak);
}

void VoiceLevelBox::reset()
{
    const std::lock_guard lock(m_lock);
    m_stored = 0;
}

float VoiceLevelBox::stored() const
{
    const std::lock_guard lock(m_lock);
    return m_stored;
}
