/*
 * Turns the decode and present times of each shown frame into a sample with a gap, a frame rate
 * and two pass flags, and prints it as a trace line. note() advances the frame count that
 * logIfDue() tests, so logIfDue() belongs after the note() of the same frame. A stored time of
 * zero stands for not yet set.
 */
#include "Screens/ExtDisplayLatencyMeter.h"

#include "Support/LiveProof.h"

#include <QDebug>

namespace {

QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

QString orNil(const std::optional<double> &value)
{
    return value ? oneDecimal(*value) : QStringLiteral("nil");
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}

QString ExtDisplayLatencySample::probeLine() const
{
    return QStringLiteral("[ExtDisplayLatency] e2e=") + oneDecimal(e2eMs) + QStringLiteral("ms decode=")
        + oneDecimal(decodeMs) + QStringLiteral("ms render=") + oneDecimal(renderMs) + QStringLiteral("ms gap=")
        + orNil(transmitGapMs) + QStringLiteral(" encode=") + orNil(encodeMs) + QStringLiteral(" fps=")
        + oneDecimal(fps) + QStringLiteral(" pass_e2e=") + flag(passE2E) + QStringLiteral(" pass_fps=")
        + flag(passFPS);
}

ExtDisplayLatencySample ExtDisplayLatencyMeter::note(double decodeMs, double presentMs, double now)
{
    const double previous = m_lastPresentAt;
    m_lastPresentAt = now;
    if (m_fpsStamp == 0)
        m_fpsStamp = now;
    ++m_framesInWindow;
    ++m_frameCount;
    // The frame that closes a window already carries the window's rate.
    if (now - m_fpsStamp >= 1.0) {
        // Divides by the window's real length, not by one second: 30 frames in 1.2 s give 25 fps.
        m_fps = m_framesInWindow / (now - m_fpsStamp);
        m_framesInWindow = 0;
        m_fpsStamp = now;
    }
    ExtDisplayLatencySample sample;
    sample.renderMs = presentMs;
    // Frames at 2.00 s and 2.04 s give a gap of 40 ms; the first frame leaves it empty, printed as
    // nil.
    if (previous > 0)
        sample.transmitGapMs = (now - previous) * 1000.0;
    sample.decodeMs = decodeMs;
    sample.e2eMs = decodeMs + presentMs;
    sample.fps = m_fps;
    // The limit itself passes: 30 ms of decoding plus 20 ms of presenting is 50.
    sample.passE2E = sample.e2eMs <= 50;
    // A rate of 0 means no window has closed yet, which does not count as a failure.
    sample.passFPS = m_fps == 0 || m_fps >= 30;
    m_last = sample;
    ++m_framesSinceLog;
    return sample;
}

void ExtDisplayLatencyMeter::logIfDue(const ExtDisplayLatencySample &sample)
{
    // Due at frames 1, 30, 60 and so on.
    if (m_frameCount != 1 && m_frameCount % 30 != 0)
        return;
    const QString line = sample.probeLine();
    LiveProof::status(line);
    qInfo().noquote() << line;
    m_framesSinceLog = 0;
}
